/*
 * Checks how members added to a relation reach the server. relationAdd only notes an addition on
 * the holder, a save of the holder stores it, and relationQuery asks the server for the stored
 * members. The fixture signs up three students and makes a class; the student signed up last stays
 * logged in, which decides whose account a save may write. Later tests cover additions taken back,
 * saves that carry other unsaved records along, and saves that fail.
 */
#include "model/Relation.h"

#include "Completion.h"
#include "TestServer.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <gtest/gtest.h>

namespace {

class RelationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: tests pick students by index (0 is sam, 1 is kim, 2 is lou), and lou
        // ends up as the session user.
        for (const char* name : {"sam@school.org", "kim@school.org", "lou@school.org"}) {
            students.append(
                server.signUp(name, "pass", {{Key::fullName, QString::fromUtf8(name)}}));
        }
        theClass = server.makeRecord(Kind::Class, {{Key::name, "Physics"}});
    }

    ObjectStore& store = ObjectStore::shared();
    TestServer server{TestServer::Rules::Open};
    QList<Record> students;
    Record theClass;
};

TEST_F(RelationTest, AddedMembersAreStoredByTheHoldersNextSaveAndListedByItsQuery)
{
    theClass.relation(Key::students).relationAdd(students.at(0));
    theClass.relation(Key::students).relationAdd(students.at(2));
    // Added twice on purpose: the member is stored once, so the size below is 2 and not 3.
    theClass.relation(Key::students).relationAdd(students.at(2));
    EXPECT_TRUE(theClass.hasUnsavedChanges());
    EXPECT_TRUE(server.findAll(theClass.relation(Key::students).relationQuery()).isEmpty())
        << "nothing is stored before the save";

    ASSERT_TRUE(server.save(theClass));
    server.restartClient();
    // Fetched after the restart, so this holder has no additions of its own waiting and its
    // members can come only from the server.
    const Record holder = server.findAll(Query(Kind::Class)).value(0);
    const QList<Record> members = server.findAll(holder.relation(Key::students).relationQuery());
    ASSERT_EQ(members.size(), 2);
    QStringList names;
    for (const Record& member : members) {
        names.append(member.username());
    }
    // The query asks for no order, so the names are sorted before they are compared.
    names.sort();
    EXPECT_EQ(names, (QStringList{"lou@school.org", "sam@school.org"}));

    // Narrowed to one user, as a join tests membership.
    Completion<int, StoreError> counted;
    store.countAll(holder.relation(Key::students)
                       .relationQuery()
                       .whereEqual(Key::objectId, students.at(2).objectId()),
                   counted.callback());
    ASSERT_TRUE(counted.wait());
    EXPECT_EQ(counted.get<0>(), 1);
    // Kim has an account but was never added, so the count must be 0 although the user exists.
    Completion<int, StoreError> absent;
    store.countAll(holder.relation(Key::students)
                       .relationQuery()
                       .whereEqual(Key::objectId, students.at(1).objectId()),
                   absent.callback());
    ASSERT_TRUE(absent.wait());
    EXPECT_EQ(absent.get<0>(), 0);
}

// An addition taken back before the save is not stored by it; the others are.
TEST_F(RelationTest, AnAdditionTakenBackIsNotStored)
{
    // The Relation works on the class it came from: additions made through it count as unsaved
    // changes of theClass, and it stays usable after the save.
    Relation members = theClass.relation(Key::students);
    members.relationAdd(students.at(0));
    members.relationTakeBack(students.at(0));
    EXPECT_FALSE(theClass.hasUnsavedChanges()) << "nothing is left for a later save";

    members.relationAdd(students.at(1));
    members.relationAdd(students.at(2));
    members.relationTakeBack(students.at(2));
    members.relationTakeBack(students.at(0)); // not added: nothing happens
    ASSERT_TRUE(server.save(theClass));
    EXPECT_EQ(server.findAll(members.relationQuery()), QList<Record>({students.at(1)}));

    // A stored member stays.
    members.relationTakeBack(students.at(1));
    EXPECT_EQ(server.findAll(members.relationQuery()), QList<Record>({students.at(1)}));
}

TEST_F(RelationTest, ANewMemberOrANewHolderIsStoredWithTheRelation)
{
    Record reward(Kind::Reward);
    reward.set(Key::title, QStringLiteral("Trip"));
    Record otherClass(Kind::Class);
    otherClass.set(Key::name, QStringLiteral("Drama"));
    // The session user (the last one signed up) adds classes, one of them new.
    Record user = store.sessionUser();
    user.relation(Key::classes).relationAdd(theClass);
    user.relation(Key::classes).relationAdd(otherClass);
    // This makes a chain: the reward refers to the user, and the user to a class that is itself
    // new.
    reward.relation(Key::usersWhoEarned).relationAdd(user);

    // One save has to store the whole chain. The new class needs an id before the user's relation
    // can name it, and the user's own additions go along. Writing the user is allowed because it
    // is the session user.
    ASSERT_TRUE(server.save(reward));
    EXPECT_FALSE(otherClass.isNew());
    EXPECT_FALSE(user.hasUnsavedChanges());

    EXPECT_EQ(server.findAll(reward.relation(Key::usersWhoEarned).relationQuery()),
              (QList<Record>{user}));
    const QList<Record> classes = server.findAll(user.relation(Key::classes).relationQuery());
    EXPECT_EQ(classes.size(), 2);
    EXPECT_TRUE(classes.contains(theClass) && classes.contains(otherClass));
}

TEST_F(RelationTest, AFailedSaveKeepsItsChangesForTheNextSave)
{
    // Another user's account cannot be written, so adding to it fails and is kept.
    Record other = students.at(0);
    other.relation(Key::classes).relationAdd(theClass);
    StoreError error;
    EXPECT_FALSE(server.save(other, &error));
    EXPECT_EQ(error.code(), "forbidden");
    EXPECT_TRUE(other.hasUnsavedChanges());

    // Another user's unsaved changes do not hold up a save that merely refers to the user.
    theClass.relation(Key::students).relationAdd(other);
    Record member(Kind::ClassMember);
    member.set(Key::theStudent, other);
    member.set(Key::theClass, theClass);
    // The save reaches two records with changes waiting. The class is stored with its new student,
    // while sam's account, which lou may not write, is only referred to and keeps its addition.
    ASSERT_TRUE(server.save(member));
    EXPECT_TRUE(other.hasUnsavedChanges());
    EXPECT_EQ(server.findAll(theClass.relation(Key::students).relationQuery()),
              (QList<Record>{other}));

    // As sam, the account may be written. The handle still holds the addition from the failed
    // save, so saving again is enough and relationAdd is not repeated.
    server.logIn("sam@school.org", "pass");
    ASSERT_TRUE(server.save(other));
    EXPECT_EQ(server.findAll(other.relation(Key::classes).relationQuery()),
              (QList<Record>{theClass}));
}

} // namespace
