// How PostgreSQL reads end: each read leaves its transaction for the next read on the same
// connection to end in its first round trip, or for the pool to end soon after.
#include "PostgresCluster.h"
#include "server/storage/postgres/PostgresConnection.h"
#include "server/storage/postgres/PostgresStorage.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace quillora::server::storage;

namespace {

std::int64_t taskCount(StorageReader& reader)
{
    RecordQuery tasks;
    tasks.kind = "Task";
    return reader.countRecords(tasks);
}

std::int64_t taskCount(Storage& storage)
{
    std::int64_t count = -1;
    storage.read([&](StorageReader& reader) { count = taskCount(reader); });
    return count;
}

void insertTask(Storage& storage, const std::string& id)
{
    storage.write([&](StorageWriter& writer) {
        StoredRecord task{0, "Task", id, 1, 1, {}};
        writer.insertRecord(task);
    });
}

} // namespace

TEST(PostgresReadsTest, EachReadOnAConnectionSeesWhatWasCommittedBeforeIt)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    PostgresStorage storage(database, 1); // one connection: every read follows the last on it
    for (int written = 0; written < 3; ++written) {
        EXPECT_EQ(taskCount(storage), written);
        insertTask(storage, "task" + std::to_string(written));
    }
    // A read that failed leaves nothing behind for the next one either.
    EXPECT_THROW(storage.read([](StorageReader& reader) {
        reader.findRecord("Task", "task0");
        throw std::runtime_error("the caller gives up");
    }),
                 std::runtime_error);
    insertTask(storage, "task3");
    EXPECT_EQ(taskCount(storage), 4);
    // A read that follows another keeps one snapshot while others write.
    storage.read([&](StorageReader& reader) {
        EXPECT_EQ(taskCount(reader), 4);
        insertTask(storage, "task4");
        EXPECT_EQ(taskCount(reader), 4);
        EXPECT_FALSE(reader.findRecord("Task", "task4"));
    });
    EXPECT_EQ(taskCount(storage), 5);
}

TEST(PostgresReadsTest, AReadThatNoOtherFollowsIsEndedSoonAfter)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    PostgresStorage storage(database, 1);
    EXPECT_EQ(taskCount(storage), 0);
    // Reads that run no statement take the same connection meanwhile, and leave the read
    // before them as it was.
    std::atomic<bool> lockDone = false;
    std::thread idleReads([&] {
        while (!lockDone) {
            storage.read([](StorageReader&) {});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // A transaction left open would hold its lock on the table, and a schema change (this
    // lock) would wait for it until the time-out.
    PostgresConnection other(database);
    other.exec("SET lock_timeout = '3s'");
    other.exec("BEGIN");
    EXPECT_NO_THROW(other.exec("LOCK TABLE records IN ACCESS EXCLUSIVE MODE"));
    other.exec("ROLLBACK");
    lockDone = true;
    idleReads.join();
    EXPECT_EQ(taskCount(storage), 0);
}
