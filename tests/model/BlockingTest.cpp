/*
 * Exercises the store calls that hand back their answer directly instead of through a completion,
 * first with a server that answers and then with one that stays silent. Both tests store a class
 * and a task that points to it, then restart the client so that the class has to come from the
 * server again. A failure shows as a null record or false, with the reason in the StoreError
 * passed in.
 */
#include "SilentServer.h"
#include "TestServer.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class BlockingTest : public ::testing::Test
{
protected:
    ObjectStore& store = ObjectStore::shared();
    TestServer server{TestServer::Rules::Open};
};

TEST_F(BlockingTest, BlockingCallsReturnWhatTheStoreAnswered)
{
    server.signUp("eve@school.org", "pass", {{Key::fullName, "Eve"}});
    const Record theClass = server.makeRecord(Kind::Class, {{Key::classCode, "QWERT"}});
    server.makeRecord(Kind::Task, {{Key::myClass, QVariant::fromValue(theClass)}});
    server.restartClient();

    StoreError error;
    const Record found =
        store.findFirstNow(Query(Kind::Class).whereEqual(Key::classCode, "QWERT"), &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(found.objectId(), theClass.objectId());

    const Record bare = server.findAll(Query(Kind::Task)).value(0).reference(Key::myClass);
    ASSERT_FALSE(bare.isNull());
    EXPECT_EQ(bare, found);
    EXPECT_TRUE(store.loadIfNeeded(bare, &error));
    EXPECT_TRUE(bare.isDataAvailable());

    // The error object is the one used above, so the code read below is what this search wrote
    // into it.
    const Record none =
        store.findFirstNow(Query(Kind::Class).whereEqual(Key::classCode, "ZZZZZ"), &error);
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(error.code(), "not_found");
}

TEST_F(BlockingTest, AStoreThatNeverAnswersTurnsIntoATimeOutError)
{
    server.signUp("eve@school.org", "pass", {{Key::fullName, "Eve"}});
    const Record theClass = server.makeRecord(Kind::Class, {{Key::classCode, "QWERT"}});
    server.makeRecord(Kind::Task, {{Key::myClass, QVariant::fromValue(theClass)}});
    server.restartClient();
    const Record bare = server.findAll(Query(Kind::Task)).value(0).reference(Key::myClass);
    // The class must still be without data here, otherwise loadIfNeeded below would have nothing
    // to wait for.
    ASSERT_FALSE(bare.isDataAvailable());

    SilentServer silent;
    QTemporaryDir dataFolder;
    // The store moves to the silent server only now, because signing up and fetching the task need
    // real answers. The bare handle is kept across the change.
    store.configure(silent.url(), server.applicationId(), server.clientKey(), dataFolder.path());
    store.setTimeout(300ms);

    StoreError error;
    const Record found = store.findFirstNow(Query(Kind::Class), &error);
    EXPECT_TRUE(found.isNull());
    EXPECT_EQ(error.code(), "timeout");
    EXPECT_FALSE(error.userInfo().value("error").toString().isEmpty());

    StoreError loadError;
    EXPECT_FALSE(store.loadIfNeeded(bare, &loadError));
    EXPECT_EQ(loadError.code(), "timeout");
    EXPECT_FALSE(bare.isDataAvailable());
}

} // namespace
