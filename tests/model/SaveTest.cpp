/*
 * Drives record saving through the shared store client against a test server, checking both the
 * records in hand and what the server holds afterwards. Each test starts with a signed-up user,
 * builds records and saves them, either through the server helper, which returns the outcome, or
 * through the store with a Completion, which lets several calls be under way together. Most then
 * read back through stored(), which restarts the client first so that the answer cannot come from
 * records already in memory.
 */
#include "Completion.h"
#include "TestServer.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <gtest/gtest.h>

namespace {

class SaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        user = server.signUp("tia@school.org", "pass", {{Key::fullName, "Tia"}});
    }

    // What the server holds, read by a client that has nothing cached.
    QList<Record> stored(const Query& query)
    {
        // The restart has to come before the query. Records returned after it are separate from
        // handles the test already holds, so changes made only in memory do not show up in them.
        server.restartClient();
        return server.findAll(query);
    }

    ObjectStore& store = ObjectStore::shared();
    TestServer server{TestServer::Rules::Open};
    Record user;
};

TEST_F(SaveTest, SavingARecordStoresTheNewRecordsItRefersToFirst)
{
    Record theClass(Kind::Class);
    theClass.set(Key::name, QStringLiteral("Biology"));
    Record task(Kind::Task);
    task.set(Key::name, QStringLiteral("Dissect"));
    // The class has no identifier yet, so the task cannot name it until the class has been stored.
    // Only the task is passed to save(), yet the checks below expect this handle to be stored too:
    // copies of a Record share one state.
    task.set(Key::myClass, theClass);

    ASSERT_TRUE(server.save(task));
    EXPECT_FALSE(theClass.isNew());
    EXPECT_FALSE(theClass.hasUnsavedChanges());

    // The included class arrives with the task, which lets its name be read after the restart
    // without loading it separately.
    const QList<Record> tasks = stored(Query(Kind::Task).include(Key::myClass));
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().reference(Key::myClass).objectId(), theClass.objectId());
    EXPECT_EQ(tasks.first().reference(Key::myClass).text(Key::name), "Biology");
}

TEST_F(SaveTest, SavingARecordAlsoStoresTheSessionUsersUnsavedChanges)
{
    user.set(Key::role, Role::Teacher);
    Record theClass(Kind::Class);
    // The user is already stored and has an identifier, so the reference alone would not require
    // another save. The test expects the pending role to be sent all the same.
    theClass.set(Key::teacher, user);
    ASSERT_TRUE(server.save(theClass));
    EXPECT_FALSE(user.hasUnsavedChanges());

    server.restartClient();
    // The restarted client takes its session user from the server, so the role seen here is the
    // stored one and not the value set above.
    EXPECT_EQ(store.sessionUser().text(Key::role), Role::Teacher);
}

TEST_F(SaveTest, ARecordReferringToANewRecordWhoseSaveIsUnderWayIsStoredAfterIt)
{
    Record theClass(Kind::Class);
    theClass.set(Key::name, QStringLiteral("Chemistry"));
    Completion<bool, StoreError> classSaved;
    // No wait may come between this call and the two saves below: waiting runs the event loop, the
    // class could get its identifier, and the case under test would be gone.
    store.saveRecord(theClass, classSaved.callback());

    // The class's save is under way and it has no identifier yet.
    Record task(Kind::Task);
    task.set(Key::myClass, theClass);
    Completion<bool, StoreError> taskSaved;
    store.saveRecord(task, taskSaved.callback());
    Record member(Kind::ClassMember);
    member.set(Key::theClass, theClass);
    Completion<bool, StoreError> memberSaved;
    store.saveRecord(member, memberSaved.callback());

    ASSERT_TRUE(classSaved.wait() && taskSaved.wait() && memberSaved.wait());
    EXPECT_TRUE(classSaved.get<0>());
    EXPECT_TRUE(taskSaved.get<0>()) << taskSaved.get<1>().message().toStdString();
    EXPECT_TRUE(memberSaved.get<0>());
    // Two other saves depend on the class, but its own callback must still run once only.
    EXPECT_EQ(classSaved.calls(), 1);

    EXPECT_EQ(stored(Query(Kind::Class)).size(), 1) << "the class was stored once";
    // stored() has just restarted the client, so a plain findAll() is enough here.
    const QList<Record> tasks = server.findAll(Query(Kind::Task));
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().reference(Key::myClass).objectId(), theClass.objectId());
}

TEST_F(SaveTest, ChangesMadeWhileASaveIsUnderWayAreKeptAndStoredByTheNextSave)
{
    Record task = server.makeRecord(Kind::Task, {{Key::name, "First"}});
    task.set(Key::name, QStringLiteral("Second"));
    Completion<bool, StoreError> first;
    store.saveRecord(task, first.callback());
    // The request already issued carries only the new name. If its completion marked the whole
    // record as saved, this description would never be sent, so the record must still report
    // unsaved changes after the first save.
    task.set(Key::description, QStringLiteral("added meanwhile"));
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(task.text(Key::description), "added meanwhile");
    EXPECT_TRUE(task.hasUnsavedChanges());
    ASSERT_TRUE(server.save(task));

    const QList<Record> tasks = stored(Query(Kind::Task));
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().text(Key::name), "Second");
    EXPECT_EQ(tasks.first().text(Key::description), "added meanwhile");
}

TEST_F(SaveTest, SettingNoValueIsRefusedAndNullClearsAKey)
{
    Record member = server.makeRecord(Kind::ClassMember, {{Key::pointsEarned, 5}});
    const Record reward = server.makeRecord(Kind::Reward, {{Key::title, "Sticker"}});
    member.set(Key::desiredReward, reward);
    // Saving here leaves the member without pending changes, so the check after the refused calls
    // can show that none of them left a trace.
    ASSERT_TRUE(server.save(member));

    // Five refusals in a row: an invalid variant, a null record, a list, a key with a space and an
    // exclamation mark, and the identifier, which callers may not set. Each returns false and
    // changes nothing. The unsaved-changes check must stay ahead of the empty title, which is
    // accepted and does change the record.
    EXPECT_FALSE(member.set(Key::theParent, QVariant()));
    EXPECT_FALSE(member.set(Key::theParent, Record()));
    EXPECT_FALSE(member.set(Key::theParent, QVariant(QStringList{"no lists"})));
    EXPECT_FALSE(member.set(QStringLiteral("bad key!"), QStringLiteral("x")));
    EXPECT_FALSE(member.set(Key::objectId, QStringLiteral("x")));
    EXPECT_FALSE(member.hasUnsavedChanges());
    EXPECT_TRUE(member.set(Key::title, QString())) << "an empty text is a value";

    member.setNull(Key::desiredReward);
    EXPECT_FALSE(member.has(Key::desiredReward));
    EXPECT_TRUE(member.reference(Key::desiredReward).isNull());
    ASSERT_TRUE(server.save(member));

    const QList<Record> members = stored(Query(Kind::ClassMember));
    ASSERT_EQ(members.size(), 1);
    EXPECT_FALSE(members.first().has(Key::desiredReward));
    EXPECT_FALSE(members.first().has(Key::theParent));
    EXPECT_TRUE(members.first().has(Key::title));
    EXPECT_EQ(members.first().text(Key::title), "");
    // A cleared key and a key never written both match a query for null.
    EXPECT_EQ(
        server.findAll(Query(Kind::ClassMember).whereEqual(Key::desiredReward, nullptr)).size(), 1);
    EXPECT_EQ(server.findAll(Query(Kind::ClassMember).whereEqual(Key::theParent, nullptr)).size(),
              1);
}

TEST_F(SaveTest, AnIncrementIsAppliedByTheServerToTheValueStoredThere)
{
    // The app holds the membership at 10 points...
    Record member = server.makeRecord(Kind::ClassMember, {{Key::pointsEarned, 10}});
    // ...while another phone adds 20 (a fresh client state is another phone's view).
    server.restartClient();
    // value(0) gives a null Record when the list is empty, hence the check that follows.
    Record elsewhere = server.findAll(Query(Kind::ClassMember)).value(0);
    ASSERT_FALSE(elsewhere.isNull());
    // If both handles shared one state, the increment below would also reach member and its copy
    // would not be stale.
    ASSERT_NE(elsewhere, member);
    elsewhere.increment(Key::pointsEarned, 20);
    ASSERT_TRUE(server.save(elsewhere));

    // Adding 5 from the stale copy loses neither addition.
    member.increment(Key::pointsEarned, 5);
    // Before the save the local value is a forecast from the stale copy: 10 + 5 = 15.
    EXPECT_EQ(member.integer(Key::pointsEarned), 15);
    ASSERT_TRUE(server.save(member));
    // The server adds 5 to its own 30, and its answer replaces the local 15 with 35. Sending the
    // sum instead of the increment would have stored 15 and lost the other phone's 20.
    EXPECT_EQ(member.integer(Key::pointsEarned), 35);

    // A floor keeps the result from going below it.
    member.increment(Key::pointsEarned, -50, 0);
    // 35 - 50 would be -15, so the floor of 0 applies, already in the local value before the save.
    EXPECT_EQ(member.integer(Key::pointsEarned), 0);
    ASSERT_TRUE(server.save(member));
    EXPECT_EQ(stored(Query(Kind::ClassMember)).value(0).integer(Key::pointsEarned), 0);
}

TEST_F(SaveTest, ASavedRecordCanBeDeletedAndThenLoadsAsNothing)
{
    const Record reward = server.makeRecord(Kind::Reward, {{Key::title, "Pizza"}});
    Completion<bool, StoreError> deleted;
    store.deleteRecord(reward, deleted.callback());
    ASSERT_TRUE(deleted.wait());
    EXPECT_TRUE(deleted.get<0>());

    Completion<Record, StoreError> loaded;
    // The handle outlives the record it names. Loading it completes with a null record and an
    // error code, so callers must check for null before reading.
    store.loadIfNeededAsync(reward, loaded.callback());
    ASSERT_TRUE(loaded.wait());
    EXPECT_TRUE(loaded.get<0>().isNull());
    EXPECT_EQ(loaded.get<1>().code(), "not_found");
    EXPECT_TRUE(stored(Query(Kind::Reward)).isEmpty());
}

TEST_F(SaveTest, CompletionsRunOnceAndNeverInsideTheCall)
{
    const Record theClass = server.makeRecord(Kind::Class, {{Key::name, "Music"}});
    Completion<Record, StoreError> cached;
    store.loadIfNeededAsync(theClass, cached.callback());
    EXPECT_EQ(cached.calls(), 0) << "a cache hit still completes later";
    Completion<bool, StoreError> unchanged;
    // There is nothing to send for an unchanged record, yet the call still completes, with
    // success, and not before it has returned.
    store.saveRecord(theClass, unchanged.callback());
    EXPECT_EQ(unchanged.calls(), 0);
    ASSERT_TRUE(cached.wait() && unchanged.wait());
    // Runs the event loop a little longer, so that a second call of either callback would be
    // counted.
    QTest::qWait(50);
    EXPECT_EQ(cached.calls(), 1);
    EXPECT_EQ(unchanged.calls(), 1);
    EXPECT_TRUE(unchanged.get<0>());
}

} // namespace
