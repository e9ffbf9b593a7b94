// A write whose answer is lost is sent again with the key it was issued with, so that a store
// that answers after the app gave up on it still applies it once; a read is sent once.
#include "Completion.h"
#include "HeldWrites.h"
#include "SilentServer.h"
#include "StallingProxy.h"
#include "TestServer.h"
#include "model/HttpClient.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The Idempotency-Key of each request in `requests` that starts with `requestLine`, in order;
// an empty key for a request without one.
QStringList keysOf(const QByteArray& requests, const QByteArray& requestLine)
{
    QStringList keys;
    for (const QByteArray& request : requests.split('\n')) {
        if (request.startsWith(requestLine)) {
            keys.append(QString());
        } else if (request.toLower().startsWith("idempotency-key:") && !keys.isEmpty()) {
            keys.last() = QString::fromLatin1(request.mid(16).trimmed());
        }
    }
    return keys;
}

class WriteRetryTest : public ::testing::Test
{
protected:
    void SetUp() override { server.signUp("eve@school.org", "pass", {{Key::fullName, "Eve"}}); }

    Record newReward(const QString& title)
    {
        Record reward(Kind::Reward);
        reward.set(Key::title, title);
        return reward;
    }

    ObjectStore& store = ObjectStore::shared();
    TestServer server{TestServer::Rules::Open};
};

TEST_F(WriteRetryTest, AWriteAppliedAfterTheAppGaveUpOnItIsStoredOnce)
{
    StallingProxy proxy(server.url());
    store.configure(proxy.url(), server.applicationId(), server.clientKey(), server.dataFolder());
    store.setTimeout(8000ms);
    ASSERT_TRUE(store.sessionUser());
    const int before = store.requestCount();

    auto held = std::make_unique<HeldWrites>(server.databaseFile());
    const Record reward = newReward("Kite");
    Completion<bool, StoreError> saved;
    store.saveRecord(reward, saved.callback());
    // The first request waits in the store, behind the held writes, until the app gives up on
    // it and sends the write again; then the connection is lost as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.requestCount() >= before + 2; }, 8000));
    proxy.refuse();
    EXPECT_EQ(saved.calls(), 0) << "told before its tries were up";

    // The store applies the first request, whose answer has no one to go to.
    held->release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return HeldWrites::storedIds(server.databaseFile(), Kind::Reward).size() == 1; },
        5000));
    proxy.resume();

    ASSERT_TRUE(saved.wait(10000));
    EXPECT_TRUE(saved.get<0>()) << saved.get<1>().message().toStdString();
    EXPECT_FALSE(reward.isNew());
    EXPECT_EQ(HeldWrites::storedIds(server.databaseFile(), Kind::Reward),
              QStringList({reward.objectId()}));
    store.setTimeout(std::chrono::milliseconds(TestServer::waitMs));
}

// The app gives up on a write that the store applies afterwards; the person presses the same
// button again. A screen keeps its new record for that, and a helper builds its batch again
// from the records it holds: either way the same request goes under the first key.
TEST_F(WriteRetryTest, AWriteSentAgainAfterTheAppGaveUpIsStoredOnce)
{
    Record counter(QStringLiteral("Counter"));
    counter.set(QStringLiteral("count"), 0);
    ASSERT_TRUE(server.save(counter));
    const auto countNow = [&] { return server.reload(counter).integer(QStringLiteral("count")); };
    const Record reward = newReward("Kite");
    const auto addFive = [&](std::function<void(bool, StoreError)> done) {
        // Built afresh at each press, as a claim or a marking is, which drop what a failed
        // try left unsaved.
        WriteBatch batch;
        counter.increment(QStringLiteral("count"), 5);
        batch.save(counter);
        store.saveAll(batch, [&, done](bool ok, StoreError error) {
            if (!ok) {
                counter.discardChanges();
            }
            done(ok, error);
        });
    };
    struct Case
    {
        const char* name;
        std::function<void(std::function<void(bool, StoreError)>)> write;
        std::function<void()> expectStoredOnce;
    };
    const QList<Case> cases{
        {"a new record", [&](auto done) { store.saveRecord(reward, std::move(done)); },
         [&] {
             EXPECT_EQ(HeldWrites::storedIds(server.databaseFile(), Kind::Reward),
                       QStringList({reward.objectId()}));
         }},
        {"an increment in a batch", addFive, [&] { EXPECT_EQ(countNow(), 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StallingProxy proxy(server.url());
        store.configure(proxy.url(), server.applicationId(), server.clientKey(),
                        server.dataFolder());
        store.setTimeout(1500ms);
        ASSERT_TRUE(store.sessionUser());
        const int before = store.requestCount();
        auto held = std::make_unique<HeldWrites>(server.databaseFile());
        Completion<bool, StoreError> lost;
        c.write(lost.callback());
        // The first try waits in the store; the app sends it again, then loses the store.
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.requestCount() >= before + 2; }, 5000));
        proxy.refuse();
        ASSERT_TRUE(lost.wait(5000));
        EXPECT_FALSE(lost.get<0>());
        EXPECT_TRUE(lost.get<1>().leavesOutcomeUnknown()) << lost.get<1>().code().toStdString();
        held->release(); // the store applies the first try, whose answer goes nowhere
        proxy.resume();
        QTest::qWait(300);

        Completion<bool, StoreError> again;
        c.write(again.callback());
        ASSERT_TRUE(again.wait(5000));
        EXPECT_TRUE(again.get<0>()) << again.get<1>().message().toStdString();
        store.setTimeout(std::chrono::milliseconds(TestServer::waitMs));
        server.restartClient();
        c.expectStoredOnce();
    }
}

// The key belongs to the write the person asked for: the same request again goes under it,
// anything else (another value, another record with the same values) is a write of its own.
TEST_F(WriteRetryTest, AWriteGoesUnderAnEarlierKeyOnlyWhenItIsTheSameRequest)
{
    SilentServer silent;
    QTemporaryDir dataFolder;
    store.configure(silent.url(), server.applicationId(), server.clientKey(), dataFolder.path());
    store.setTimeout(400ms);
    const auto saveAndWait = [&](const Record& record) {
        Completion<bool, StoreError> saved;
        store.saveRecord(record, saved.callback());
        EXPECT_TRUE(saved.wait(5000));
        EXPECT_TRUE(saved.get<1>().leavesOutcomeUnknown());
    };
    Record kite = newReward("Kite");
    saveAndWait(kite);
    saveAndWait(kite); // pressed again
    kite.set(Key::title, QStringLiteral("Red kite"));
    saveAndWait(kite); // the input changed
    saveAndWait(newReward("Red kite"));

    QStringList keys; // each key once, in the order first sent
    for (const QString& key : keysOf(silent.received(), "POST /v1/records/Reward ")) {
        if (!keys.contains(key)) {
            keys.append(key);
        }
    }
    EXPECT_EQ(keys.size(), 3) << keys.join(' ').toStdString();
    store.setTimeout(std::chrono::milliseconds(TestServer::waitMs));
}

// A store too busy to work (503) has changed nothing: the write goes again under its key, with
// pauses, within the time-out, and the person hears that the store is busy.
TEST_F(WriteRetryTest, ABusyStoreGetsTheWriteAgainUnderOneKeyWithinTheTimeOut)
{
    SilentServer busy;
    busy.answerEveryRequest("HTTP/1.1 503 Service Unavailable\r\n"
                            "Content-Type: application/json\r\nContent-Length: 48\r\nConnection: close\r\n\r\n"
                            "{\"code\":\"unavailable\",\"error\":\"busy, try again\"}");
    QTemporaryDir dataFolder;
    store.configure(busy.url(), server.applicationId(), server.clientKey(), dataFolder.path());
    store.setTimeout(1000ms);
    QElapsedTimer clock;
    clock.start();
    Completion<bool, StoreError> saved;
    store.saveRecord(newReward("Kite"), saved.callback());
    ASSERT_TRUE(saved.wait(5000));
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(saved.get<1>().code(), "unavailable");
    EXPECT_FALSE(saved.get<1>().leavesOutcomeUnknown()) << "the store said it changed nothing";
    const QStringList keys = keysOf(busy.received(), "POST /v1/records/Reward ");
    EXPECT_GE(keys.size(), 2);
    EXPECT_LE(keys.size(), HttpClient::maxWriteAttempts);
    EXPECT_EQ(keys.count(keys.value(0)), keys.size()) << "one key for every try";
    store.setTimeout(std::chrono::milliseconds(TestServer::waitMs));
}

TEST_F(WriteRetryTest, AStoreThatNeverAnswersGetsTheWriteAFewTimesWithOneKeyWithinTheTimeOut)
{
    SilentServer silent;
    QTemporaryDir dataFolder;
    store.configure(silent.url(), server.applicationId(), server.clientKey(), dataFolder.path());
    store.setTimeout(1000ms);

    QElapsedTimer clock;
    clock.start();
    Completion<bool, StoreError> saved;
    store.saveRecord(newReward("Kite"), saved.callback());
    ASSERT_TRUE(saved.wait(5000));
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(saved.get<1>().code(), "timeout");
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 2500) << "the tries are within the time-out, not one after another";

    Completion<bool, StoreError> another;
    store.saveRecord(newReward("Ball"), another.callback());
    ASSERT_TRUE(another.wait(5000));
    Completion<QList<Record>, StoreError> found;
    store.findAll(Query(Kind::Reward), found.callback());
    ASSERT_TRUE(found.wait(5000));
    EXPECT_EQ(found.get<1>().code(), "timeout");

    // Each write went a few times, every time with the key it was issued with.
    QList<QPair<QString, int>> tries; // each key, and how often it came in a row
    for (const QString& key : keysOf(silent.received(), "POST /v1/records/Reward ")) {
        if (tries.isEmpty() || tries.last().first != key) {
            tries.append({key, 0});
        }
        ++tries.last().second;
    }
    ASSERT_EQ(tries.size(), 2);
    for (const auto& [key, count] : tries) {
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(key).hasMatch())
            << key.toStdString();
        EXPECT_GE(count, 2);
        EXPECT_LE(count, HttpClient::maxWriteAttempts);
    }
    EXPECT_NE(tries[0].first, tries[1].first) << "each write has a key of its own";
    EXPECT_EQ(keysOf(silent.received(), "POST /v1/query "), QStringList({QString()}))
        << "a read is sent once, without a key";
    store.setTimeout(std::chrono::milliseconds(TestServer::waitMs));
}

TEST_F(WriteRetryTest, AWriteTheStoreRefusesIsToldAtOnceWithoutAnotherTry)
{
    const Record reward = newReward("Kite");
    ASSERT_TRUE(server.save(reward));
    ASSERT_TRUE(server.remove(reward));
    const int before = store.requestCount();

    // The store answered: a record it no longer holds is final, whatever the key.
    Completion<bool, StoreError> deleted;
    store.deleteRecord(reward, deleted.callback());
    ASSERT_TRUE(deleted.wait());
    EXPECT_EQ(deleted.get<1>().code(), "not_found");
    EXPECT_EQ(store.requestCount(), before + 1);
}

} // namespace
