// quillora-server check, and the upgrade of a store from before the ledger: each broken
// invariant is found in a store that was changed around the server, and an upgraded store
// holds together.
#include "server/rules/ClassroomCheck.h"

#include "server/engine/RecordWrites.h"
#include "server/rules/ClassroomUpgrade.h"
#include "server/storage/StorageFactory.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace quillora::server;
using quillora::wire::Reference;
using quillora::wire::Value;
using storage::StorageWriter;

// Stored links are typed Reference values, not bare id strings, so the fixture's records have to
// name each other through this helper.
Value ref(const std::string& kind, const std::string& id)
{
    return Value(Reference{kind, id});
}

class ClassroomCheckTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The random suffix gives each test a folder of its own, so test processes running at the
        // same time do not open one another's store.
        folder = std::filesystem::temp_directory_path() /
                 ("quillora-check-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        store = storage::StorageFactory::open((folder / "store.db").string());
        // A class with one student who holds 10 points from one completed task, as a store
        // from before the ledger kept them.
        store->write([&](StorageWriter& writer) {
            studentId = make(writer, "User", {{"fullName", Value("Sam Adams")}});
            classId = make(writer, "Class", {{"classCode", Value("ABCDE")}});
            // The order matters: the copy and the membership refer to ids returned by the earlier
            // creations. Points are text on the task ("10") but a number on the membership (10).
            taskId = make(writer, "Task",
                          {{"myClass", ref("Class", classId)},
                           {"points", Value("10")},
                           {"forStudents", Value(true)}});
            copyId = make(writer, "TaskCompletion",
                          {{"task", ref("Task", taskId)},
                           {"asignee", ref("User", studentId)},
                           {"isCompleted", Value(true)}});
            memberId = make(writer, "ClassMember",
                            {{"theClass", ref("Class", classId)},
                             {"theStudent", ref("User", studentId)},
                             {"pointsEarned", Value(10)}});
        });
    }

    void TearDown() override
    {
        // The store is released before its folder is deleted, so the database file is no longer
        // held open by the fixture. The error_code overload keeps a failed removal from throwing
        // out of the teardown.
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::string make(StorageWriter& writer, const std::string& kind,
                            std::map<std::string, Value> data)
    {
        RecordChanges changes;
        changes.set = std::move(data);
        return RecordWrites::create(writer, kind, changes).id;
    }

    // Runs the check inside a read transaction on what is committed. The breach test calls
    // ClassroomCheck on its writer instead, because its changes are never committed.
    std::vector<std::string> problems()
    {
        std::vector<std::string> found;
        store->read(
            [&](storage::StorageReader& reader) { found = ClassroomCheck::problems(reader); });
        return found;
    }

    std::filesystem::path folder;
    std::unique_ptr<storage::Storage> store;
    std::string studentId, classId, taskId, copyId, memberId;
};

TEST_F(ClassroomCheckTest, AnUpgradedStoreHoldsTogetherAndItsCompletedCopiesHoldTheirPoints)
{
    // A membership that names no student, as an older store may hold.
    store->write([&](StorageWriter& writer) {
        make(writer, "ClassMember",
             {{"theClass", ref("Class", classId)}, {"pointsEarned", Value(5)}});
    });
    ASSERT_EQ(problems().size(), 2u); // 10 and 5 points without a ledger
    store->write([](StorageWriter& writer) { ClassroomUpgrade::run(writer); });
    EXPECT_TRUE(problems().empty());
    // The upgrade gives the completed copy its task's points as a number: the text "10" on the
    // task becomes pointsHeld 10 here.
    store->read([&](storage::StorageReader& reader) {
        EXPECT_EQ(reader.findRecord("TaskCompletion", copyId)->data.at("pointsHeld"), Value(10));
    });
    // Once only: a second run adds no second opening entry.
    store->write([](StorageWriter& writer) { ClassroomUpgrade::run(writer); });
    EXPECT_TRUE(problems().empty());
}

TEST_F(ClassroomCheckTest, EachBrokenInvariantIsFound)
{
    // Upgrading first gives a store without problems, so whatever the check reports later comes
    // from the breach alone.
    store->write([](StorageWriter& writer) { ClassroomUpgrade::run(writer); });
    // The lambdas capture nothing and receive the fixture as an argument, which is how they reach
    // its ids. The last field is a fragment of the expected message, not the whole text.
    struct Breach
    {
        std::string name;
        std::function<void(ClassroomCheckTest&, StorageWriter&)> make;
        std::string found;
    };
    const std::vector<Breach> breaches = {
        {"points without a ledger entry",
         [](ClassroomCheckTest& t, StorageWriter& writer) {
             // The balance goes from 10 to 500 while the ledger is left alone, so the message must
             // still name the ledger's sum of 10.
             RecordChanges more;
             more.set = {{"pointsEarned", Value(500)}};
             RecordWrites::update(writer, "ClassMember", t.memberId, more);
         },
         "its ledger adds up to 10"},
        {"a second membership",
         [](ClassroomCheckTest& t, StorageWriter& writer) {
             // This membership carries no pointsEarned, so it adds no ledger mismatch and the
             // duplicate stays the single problem found.
             make(
                 writer, "ClassMember",
                 {{"theClass", ref("Class", t.classId)}, {"theStudent", ref("User", t.studentId)}});
         },
         "two memberships"},
        {"a second copy",
         [](ClassroomCheckTest& t, StorageWriter& writer) {
             make(writer, "TaskCompletion",
                  {{"task", ref("Task", t.taskId)}, {"asignee", ref("User", t.studentId)}});
         },
         "twice"},
        {"a copy without its task",
         [](ClassroomCheckTest& t, StorageWriter& writer) {
             RecordWrites::remove(writer, "Task", t.taskId);
         },
         "belongs to no task"},
        {"a claimer who did not pay",
         [](ClassroomCheckTest& t, StorageWriter& writer) {
             const std::string reward =
                 make(writer, "Reward", {{"class", ref("Class", t.classId)}});
             // Relation members are added by seq rather than by id, so both records are read back
             // first. No points are moved, which leaves the claim without a payment.
             const auto owner = writer.findRecord("Reward", reward);
             const auto claimer = writer.findRecord("TaskCompletion", t.copyId); // any record
             writer.addRelationMembers(*owner, "usersWhoEarned", {claimer->seq});
         },
         "without paying"},
    };
    for (const Breach& breach : breaches) {
        SCOPED_TRACE(breach.name);
        // Each breach is made and found in a transaction that is then undone.
        std::vector<std::string> found;
        // The exception leaves the write callback and rolls the transaction back, while the result
        // survives because it is declared outside. Should the breach itself throw a runtime_error,
        // the result stays empty and the size assertion below fails.
        try {
            store->write([&](StorageWriter& writer) {
                breach.make(*this, writer);
                found = ClassroomCheck::problems(writer);
                throw std::runtime_error("undo");
            });
        } catch (const std::runtime_error&) {
        }
        // Exactly one problem shows that a breach does not set off other checks too. The assertion
        // is fatal because the next line reads the first element.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NE(found[0].find(breach.found), std::string::npos) << found[0];
    }
    // Confirms that the rollbacks worked: after five breaches the committed store still has no
    // problems.
    EXPECT_TRUE(problems().empty());
}

TEST_F(ClassroomCheckTest, TheCommandExitsOneWhenItFindsABreach)
{
    // The command runs as a separate process on the same database file while this test keeps its
    // own store open. Its output is dropped, since the exit status is what counts here.
    const std::string command = std::string(QUILLORA_SERVER_BINARY) + " check --db " +
                                (folder / "store.db").string() + " >/dev/null 2>&1";
    // The seeded store has 10 points and no ledger, so the first run exits with 1; after the
    // upgrade the same command exits with 0. WEXITSTATUS is needed because std::system returns a
    // wait status, not the exit code itself.
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
    store->write([](StorageWriter& writer) { ClassroomUpgrade::run(writer); });
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
}

} // namespace
