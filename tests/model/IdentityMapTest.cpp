/*
 * Checks that the client holds one shared instance for one stored record, whether a query, a
 * reference, a reload or a log-in led to it. Each test stores its records, restarts the client so
 * that nothing is left in its cache, then reaches a record by several routes and compares the
 * handles with ==. That comparison asks for the same instance, not for equal fields.
 */
#include "Completion.h"
#include "TestServer.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <gtest/gtest.h>

namespace {

class IdentityMapTest : public ::testing::Test
{
protected:
    ObjectStore& store = ObjectStore::shared();
    TestServer server{TestServer::Rules::Open};
};

TEST_F(IdentityMapTest, EveryPathToOneStoredRecordGivesTheSameInstance)
{
    const Record teacher = server.signUp("ann@school.org", "pass", {{Key::fullName, "Ann Lee"}});
    const Record theClass =
        server.makeRecord(Kind::Class, {{Key::name, "Algebra"}, {Key::classCode, "ABCDE"}});
    server.makeRecord(Kind::Task, {{Key::name, "Read"},
                                   {Key::myClass, QVariant::fromValue(theClass)},
                                   {Key::teacher, QVariant::fromValue(teacher)}});

    // A fresh client state: nothing is cached, every record comes from the server.
    server.restartClient();
    const QList<Record> classes = server.findAll(Query(Kind::Class));
    ASSERT_EQ(classes.size(), 1);
    const QList<Record> again =
        server.findAll(Query(Kind::Class).whereEqual(Key::classCode, "ABCDE"));
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(classes.first(), again.first());

    const QList<Record> tasks = server.findAll(Query(Kind::Task));
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().reference(Key::myClass), classes.first());
    // Ann has been the session user since her sign-up and still is after the restart, so the
    // task's teacher must lead to that very instance.
    EXPECT_EQ(tasks.first().reference(Key::teacher), store.sessionUser());
    // A reload refreshes the record in place and does not produce a second one.
    EXPECT_EQ(server.reload(classes.first()), classes.first());

    // A change through one handle is seen through every other.
    Record edited = again.first();
    // Copying a Record copies the handle, not the fields. This change is not saved, yet it shows
    // at once through the task's reference because both handles share one instance.
    edited.set(Key::name, QStringLiteral("Geometry"));
    EXPECT_EQ(tasks.first().reference(Key::myClass).text(Key::name), "Geometry");
    // Two new records of one kind have equal content and still differ.
    EXPECT_NE(Record(Kind::Class), Record(Kind::Class));
}

TEST_F(IdentityMapTest, AReferenceIsABareInstanceUntilLoadedAndTheSameOneAfter)
{
    server.signUp("cy@school.org", "pass", {{Key::fullName, "Cy"}});
    const Record theClass = server.makeRecord(Kind::Class, {{Key::name, "Art 2"}});
    server.makeRecord(Kind::Task, {{Key::myClass, QVariant::fromValue(theClass)}});
    server.restartClient();

    const QList<Record> tasks = server.findAll(Query(Kind::Task));
    ASSERT_EQ(tasks.size(), 1);
    const Record bare = tasks.first().reference(Key::myClass);
    ASSERT_FALSE(bare.isNull());
    // The query did not include the class, so the reference brings only its id.
    EXPECT_FALSE(bare.isDataAvailable());
    EXPECT_EQ(bare.objectId(), theClass.objectId());
    EXPECT_FALSE(bare.has(Key::name));

    Completion<Record, StoreError> loaded;
    store.loadIfNeededAsync(bare, loaded.callback());
    ASSERT_TRUE(loaded.wait());
    EXPECT_FALSE(loaded.get<1>());
    // The load fills the existing instance, so the handle taken before the load has the data too,
    // without being assigned again.
    EXPECT_EQ(loaded.get<0>(), bare);
    EXPECT_TRUE(bare.isDataAvailable());
    EXPECT_EQ(bare.text(Key::name), "Art 2");
    EXPECT_EQ(server.findAll(Query(Kind::Class)).value(0), bare);
}

TEST_F(IdentityMapTest, TheLoggedInUserIsTheInstanceQueriesReturn)
{
    server.signUp("bob@school.org", "pass", {{Key::fullName, "Bob Stone"}});
    // Logging out and restarting first means that the user instance comes from the log-in below,
    // not from the sign-up.
    server.logOut();
    server.restartClient();
    const Record user = server.logIn("bob@school.org", "pass");
    const QList<Record> found =
        server.findAll(Query::userQuery().whereEqual(Key::username, "bob@school.org"));
    // The query must find the instance that the log-in created, not build another from its own
    // answer.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first(), user);
    EXPECT_EQ(store.sessionUser(), user);
    EXPECT_EQ(user.username(), "bob@school.org");
}

} // namespace
