/*
 * Checks that a batch of writes is stored whole or not at all, and what the records in hand show
 * afterwards. marking() changes the fixture's two stored records and puts them in a batch guarded
 * by a condition, saveAll() sends it and returns the error, and storedPoints() reads the outcome
 * through a restarted client. After success or a conflict the records match the store with nothing
 * pending; after another failure from the store their changes stay until they are saved again or
 * discarded.
 */
#include "model/WriteBatch.h"

#include "Completion.h"
#include "TestServer.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <gtest/gtest.h>

namespace {

// Marking a copy and adding its points as one write, as the task screen does.
class WriteBatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.signUp("tia@school.org", "pass", {{Key::fullName, "Tia"}});
        copy = Record(Kind::TaskCompletion);
        copy.set(Key::isCompleted, false);
        member = Record(Kind::ClassMember);
        member.set(Key::pointsEarned, 12);
        ASSERT_TRUE(server.save(copy) && server.save(member));
    }

    WriteBatch marking()
    {
        WriteBatch batch;
        // The batch goes through only if exactly one stored record has this identifier and is
        // still open. Once the copy has been marked the count is 0 and the batch is refused, so
        // points cannot be added twice. The copy must have been saved before, or it has no
        // identifier to match.
        batch.requireCount(Query(Kind::TaskCompletion)
                               .whereEqual(Key::objectId, copy.objectId())
                               .whereEqual(Key::isCompleted, false),
                           1);
        copy.set(Key::isCompleted, true);
        // The records change here, before anything is sent: 12 points read as 22 as soon as
        // marking() returns.
        member.increment(Key::pointsEarned, 10, 0);
        batch.save(copy);
        batch.save(member);
        return batch;
    }

    StoreError saveAll(const WriteBatch& batch)
    {
        Completion<bool, StoreError> saved;
        store.saveAll(batch, saved.callback());
        EXPECT_TRUE(saved.wait());
        // The success flag and the error must agree: exactly one of them reports the outcome.
        EXPECT_EQ(saved.get<0>(), !saved.get<1>().isError());
        return saved.get<1>();
    }

    qint64 storedPoints()
    {
        server.restartClient();
        return server.findAll(Query(Kind::ClassMember)).value(0).integer(Key::pointsEarned);
    }

    ObjectStore& store = ObjectStore::shared();
    TestServer server{TestServer::Rules::Open};
    Record copy;
    Record member;
};

TEST_F(WriteBatchTest, StoresEveryRecordOfTheBatch)
{
    const StoreError error = saveAll(marking());
    EXPECT_FALSE(error.isError()) << error.message().toStdString();
    EXPECT_FALSE(copy.hasUnsavedChanges());
    EXPECT_FALSE(member.hasUnsavedChanges());
    EXPECT_EQ(member.integer(Key::pointsEarned), 22);
    EXPECT_EQ(storedPoints(), 22);
}

TEST_F(WriteBatchTest, AStaleBatchIsAConflictAndTheRecordsShowWhatTheStoreHolds)
{
    ASSERT_FALSE(saveAll(marking()).isError());
    // The screen still shows the copy as open and marks it again.
    copy.set(Key::isCompleted, false);
    // In memory this takes the points from 22 to 32, but the stored copy is already completed, so
    // the condition fails. The conflict puts the store's values back into both records, which is
    // why 22 is expected below with nothing left to save.
    const StoreError error = saveAll(marking());
    EXPECT_EQ(error.code(), "conflict");
    EXPECT_TRUE(copy.boolean(Key::isCompleted));
    EXPECT_FALSE(copy.hasUnsavedChanges());
    EXPECT_EQ(member.integer(Key::pointsEarned), 22);
    EXPECT_FALSE(member.hasUnsavedChanges());
    EXPECT_EQ(storedPoints(), 22);
}

TEST_F(WriteBatchTest, SpendingBelowTheMinimumIsRefusedWhole)
{
    WriteBatch claim;
    // 12 - 13 is -1, below the minimum of 0, so the write is refused. increment() with a floor
    // would have stored 0 instead, which would let a reward be claimed with too few points.
    member.incrementAtLeast(Key::pointsEarned, -13, 0);
    copy.set(Key::isCompleted, true);
    claim.save(member);
    claim.save(copy);
    EXPECT_EQ(saveAll(claim).code(), "conflict");
    EXPECT_EQ(member.integer(Key::pointsEarned), 12);
    // The copy's change was valid by itself, so its return to false shows that one refused record
    // takes the whole batch with it.
    EXPECT_FALSE(copy.boolean(Key::isCompleted));
    EXPECT_EQ(storedPoints(), 12);
}

TEST_F(WriteBatchTest, CreatesAndDeletesTogether)
{
    Record reward(Kind::Reward);
    reward.set(Key::title, QStringLiteral("Pizza"));
    ASSERT_TRUE(server.save(reward));
    Record note(Kind::Parenthood);
    note.set(Key::child, store.sessionUser());
    WriteBatch batch;
    batch.remove(reward);
    batch.save(note);
    ASSERT_FALSE(saveAll(batch).isError());
    // A record created in a batch gets its identifier from the batch's answer, just as in a single
    // save.
    EXPECT_FALSE(note.isNew());
    server.restartClient();
    EXPECT_TRUE(server.findAll(Query(Kind::Reward)).isEmpty());
    EXPECT_EQ(server.findAll(Query(Kind::Parenthood)).size(), 1);
}

TEST_F(WriteBatchTest, AFailureOtherThanAConflictKeepsTheChangesToSaveAgain)
{
    Record gone(Kind::Reward);
    ASSERT_TRUE(server.save(gone));
    Completion<bool, StoreError> deleted;
    // After the deletion the handle keeps its identifier, so saving it again is an update of a
    // record the store no longer has.
    store.deleteRecord(gone, deleted.callback());
    ASSERT_TRUE(deleted.wait() && deleted.get<0>());
    gone.set(Key::title, QStringLiteral("Back?"));
    member.increment(Key::pointsEarned, 5);
    WriteBatch batch;
    // This write is valid and comes first, yet it must not be stored when the next one fails.
    batch.save(member);
    batch.save(gone);
    EXPECT_EQ(saveAll(batch).code(), "not_found");
    EXPECT_TRUE(member.hasUnsavedChanges());
    EXPECT_EQ(member.integer(Key::pointsEarned), 17);
    WriteBatch retry;
    retry.save(member);
    ASSERT_FALSE(saveAll(retry).isError());
    // 12 + 5 = 17 shows that the increment was applied once. Had the failed batch stored it as
    // well, the retry would have made it 22.
    EXPECT_EQ(storedPoints(), 17);
}

// A marking that failed is not tried again as it was: its points would count twice once
// the person marks again.
TEST_F(WriteBatchTest, DiscardedChangesAreNeverSentAndTheNextLoadShowsTheStore)
{
    member.set(Key::pointsEarned, QStringLiteral("twelve")); // the store cannot add to it
    ASSERT_TRUE(server.save(member));
    EXPECT_EQ(saveAll(marking()).code(), "invalid_value");
    ASSERT_TRUE(copy.hasUnsavedChanges());
    // Discarding drops what is waiting to be sent but leaves the values shown, so the copy still
    // reads as completed until reload() fetches the stored one.
    copy.discardChanges();
    member.discardChanges();
    EXPECT_FALSE(copy.hasUnsavedChanges());
    EXPECT_FALSE(member.hasUnsavedChanges());
    EXPECT_TRUE(copy.boolean(Key::isCompleted)) << "values stay until the next load";
    EXPECT_FALSE(server.reload(copy).boolean(Key::isCompleted));
    EXPECT_EQ(server.reload(member).text(Key::pointsEarned), "twelve");

    member.set(Key::pointsEarned, 12);
    ASSERT_TRUE(server.save(member));
    ASSERT_FALSE(saveAll(marking()).isError());
    // 12 + 10 = 22: the increment discarded above was not sent along, or the total would be 32.
    EXPECT_EQ(storedPoints(), 22);

    Record fresh(Kind::Reward);
    fresh.set(Key::title, QStringLiteral("Kept"));
    fresh.discardChanges();
    EXPECT_TRUE(fresh.hasUnsavedChanges()) << "a new record keeps its data";
}

TEST_F(WriteBatchTest, ARecordReferringToAnUnsavedOneIsRefusedBeforeSending)
{
    Record unsaved(Kind::Class);
    Record task(Kind::Task);
    // A single save would store the new class first, but a batch does not add records of its own
    // accord, so it is refused.
    task.set(Key::myClass, unsaved);
    WriteBatch batch;
    batch.save(task);
    const int before = store.requestCount();
    EXPECT_EQ(saveAll(batch).code(), "unsaved_reference");
    // The refusal is decided in the client, so no request is counted, though it still arrives
    // through the usual callback.
    EXPECT_EQ(store.requestCount(), before);
    EXPECT_TRUE(task.isNew());
}

} // namespace
