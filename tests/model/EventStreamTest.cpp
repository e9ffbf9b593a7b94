/*
 * Runs the shared ObjectStore through a StallingProxy while a second device writes straight to the
 * same TestServer, and checks what the event stream delivers. SetUp points the store at the proxy,
 * signs a user up, makes one note and waits for the stream to be Online before it connects the
 * listeners that fill told and reloadsAsked. Refusing at the proxy cuts off this client alone, so
 * a test can change the note while the stream is down.
 */
#include "OtherDevice.h"
#include "StallingProxy.h"
#include "TestServer.h"
#include "model/ObjectStore.h"

#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The session's stream against a real store, with another phone of the same user changing
// what this one holds.
class EventStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store.configure(proxy.url(), server.applicationId(), server.clientKey(),
                        server.dataFolder());
        server.signUp("gus@school.org", "secret1");
        note = server.makeRecord("Note", {{"text", "first"}});
        ASSERT_TRUE(waitForStatus(EventStream::Status::Online));
        ASSERT_TRUE(otherPhone.logIn("gus@school.org", "secret1"));
        // The shared store outlives the fixture; with listening as context, the connection ends
        // when the fixture is destroyed, so the lambda never runs on a dead this.
        QObject::connect(&store, &ObjectStore::recordChanged, &listening,
                         [this](const StoreEvent& event) { told.append(event); });
        QObject::connect(&store, &ObjectStore::reloadNeeded, &listening,
                         [this] { ++reloadsAsked; });
    }

    bool waitForStatus(EventStream::Status status)
    {
        return QTest::qWaitFor([&] { return store.streamStatus() == status; }, TestServer::waitMs);
    }
    void changeElsewhere(const QString& text)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(otherPhone.call("PATCH", "/v1/records/Note/" + note.objectId(),
                                  {{"set", QJsonObject{{"text", text}}}}),
                  200);
    }

    ObjectStore& store = ObjectStore::shared();
    TestServer server{TestServer::Rules::Open};
    // Declared after server, whose URL it needs while being constructed.
    StallingProxy proxy{server.url()};
    OtherDevice otherPhone{server}; // straight to the store, past the proxy
    Record note;
    QObject listening;
    QList<StoreEvent> told;
    int reloadsAsked = 0;
};

TEST_F(EventStreamTest, AHeldRecordShowsAChangeMadeElsewhereWithoutACall)
{
    // Taken before the change, so a read made to fetch the new text would show as a higher count.
    const int calls = store.requestCount();
    changeElsewhere("second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return note.text("text") == "second"; }, TestServer::waitMs));
    EXPECT_EQ(store.requestCount(), calls) << "the stream brought it";
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().operation, StoreEvent::Operation::Updated);
    EXPECT_EQ(told.first().kind, "Note");
    EXPECT_EQ(told.first().objectId, note.objectId());
    EXPECT_EQ(reloadsAsked, 0);

    note.set("text", "typed here"); // not stored yet: a change from elsewhere keeps it
    changeElsewhere("third");
    // The visible text must not change here, so the wait is for the second event instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, TestServer::waitMs));
    EXPECT_EQ(note.text("text"), "typed here");
}

TEST_F(EventStreamTest, BackAfterTheStoreWasAwayItResumesAfterTheLastEventAndAsksForAReload)
{
    proxy.refuse();
    // Without this wait the changes below could still arrive over the live stream, and nothing
    // would be resumed.
    ASSERT_TRUE(waitForStatus(EventStream::Status::Offline));
    changeElsewhere("while away");
    changeElsewhere("still away");
    proxy.resume();
    ASSERT_TRUE(waitForStatus(EventStream::Status::Online));
    // Both changes, once each and in order, from the log: nothing was read again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, TestServer::waitMs));
    EXPECT_LT(told.at(0).sequence, told.at(1).sequence);
    EXPECT_EQ(note.text("text"), "still away");
    EXPECT_EQ(reloadsAsked, 1) << "what the screens show is loaded again once";
    // Leaves time for a repeated event to arrive; the wait above ends as soon as two are in.
    QTest::qWait(200);
    EXPECT_EQ(told.size(), 2) << "nothing told twice";
}

TEST_F(EventStreamTest, LogOutStopsTheStreamAndLogInStartsIt)
{
    store.logOutUser();
    EXPECT_EQ(store.streamStatus(), EventStream::Status::Stopped);
    changeElsewhere("after log-out");
    server.logIn("gus@school.org", "secret1");
    ASSERT_TRUE(waitForStatus(EventStream::Status::Online));
    changeElsewhere("after log-in");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, TestServer::waitMs));
    // Had the log-out change been replayed, told would reach 2.
    EXPECT_EQ(told.size(), 1) << "a new session starts at the store's head";
}

} // namespace
