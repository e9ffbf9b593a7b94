// A write whose answer is lost is sent again with the key it was issued with, so that a store
// that answers after the app gave up on it still applies it once; a read is sent once.
#include "Completion.h"
#include "SilentServer.h"
#include "StallingProxy.h"
#include "TestServer.h"
#include "model/HttpClient.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "server/storage/sqlite/SqliteDatabase.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using quillora::server::storage::SqliteDatabase;
using quillora::server::storage::SqliteRow;

namespace {

// Holds every write of a SQLite store up, as a long transaction elsewhere would, while its
// reads go on.
class HeldWrites
{
public:
    explicit HeldWrites(const QString& file)
        : db(file.toStdString(), SqliteDatabase::Mode::ReadWrite)
    {
        db.exec("BEGIN IMMEDIATE");
    }
    ~HeldWrites() { release(); }
    void release()
    {
        if (held) {
            db.exec("ROLLBACK");
            held = false;
        }
    }

private:
    SqliteDatabase db;
    bool held = true;
};

// The ids of the records of `kind` in the store's file, read behind the server's back.
QStringList storedIds(const QString& file, const QString& kind)
{
    SqliteDatabase db(file.toStdString(), SqliteDatabase::Mode::ReadOnly);
    QStringList ids;
    db.query("SELECT id FROM records WHERE kind = ?", {kind.toStdString()},
             [&](const SqliteRow& row) { ids.append(QString::fromStdString(row.text(0))); });
    return ids;
}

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
        [&] { return storedIds(server.databaseFile(), Kind::Reward).size() == 1; }, 5000));
    proxy.resume();

    ASSERT_TRUE(saved.wait(10000));
    EXPECT_TRUE(saved.get<0>()) << saved.get<1>().message().toStdString();
    EXPECT_FALSE(reward.isNew());
    EXPECT_EQ(storedIds(server.databaseFile(), Kind::Reward), QStringList({reward.objectId()}));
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
