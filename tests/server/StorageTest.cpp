// The SQLite backend on its own: group commit, the query plans and the schema version.
#include "server/storage/StorageError.h"
#include "server/storage/sqlite/SqliteDatabase.h"
#include "server/storage/sqlite/SqliteQueryBuilder.h"
#include "server/storage/sqlite/SqliteSchema.h"
#include "server/storage/sqlite/SqliteStorage.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace quillora::server::storage;
using quillora::wire::Reference;
using quillora::wire::Value;

namespace {

class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device random;
        folder = std::filesystem::temp_directory_path() /
                 ("quillora-storage-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(folder);
        path = folder / "store.db";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static RecordQuery query(const std::string& kind,
                             std::vector<std::pair<std::string, Value>> equalities = {})
    {
        RecordQuery q;
        q.kind = kind;
        q.equalities = std::move(equalities);
        return q;
    }

    static StoredRecord record(const std::string& kind, const std::string& id,
                               std::map<std::string, Value> data)
    {
        return StoredRecord{0, kind, id, 1, 1, std::move(data)};
    }

    std::filesystem::path folder;
    std::filesystem::path path;
};

TEST_F(StorageTest, AFailingWriteInAGroupIsUndoneAloneWhileTheOthersCommit)
{
    SqliteStorage storage(path);
    constexpr int writers = 16;
    std::vector<std::thread> threads;
    std::atomic<int> failed = 0;
    for (int i = 0; i < writers; ++i) {
        threads.emplace_back([&, i] {
            try {
                storage.write([&](StorageWriter& writer) {
                    auto r = record("Task", "id" + std::to_string(i), {{"n", Value(i)}});
                    writer.insertRecord(r);
                    if (i == 7) {
                        throw std::runtime_error("refused after writing");
                    }
                });
            } catch (const std::runtime_error&) {
                ++failed;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failed, 1);
    storage.read([&](StorageReader& reader) {
        EXPECT_EQ(reader.countRecords(query("Task")), writers - 1);
        EXPECT_FALSE(reader.findRecord("Task", "id7"));
        EXPECT_EQ(reader.countRecords(query("Task", {{"n", Value(7)}})),
                  0); // nor its index entries
    });
}

TEST_F(StorageTest, EqualityQueriesSearchIndexesAndNeverScan)
{
    {
        SqliteStorage create(path);
    }
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    const Value classRef(Reference{"Class", "abcdefghij"});
    RecordQuery ordered = query("Task", {{"teacher", classRef}});
    ordered.orderAscending = "dueDate";
    RecordQuery members;
    members.objectId = "abcdefghij";
    members.relatedTo = RecordQuery::RelationScope{"Class", "abcdefghij", "students"};
    const std::vector<std::pair<const char*, RecordQuery>> queries = {
        {"kind only", query("Task")},
        {"one equality", query("Task", {{"myClass", classRef}})},
        {"two equalities", query("TaskCompletion", {{"task", classRef}, {"asignee", classRef}})},
        {"equality with order", ordered},
        {"equality and null",
         query("ClassMember", {{"theClass", classRef}, {"desiredReward", Value()}})},
        {"relation members narrowed by objectId", members},
    };
    for (const auto& [name, q] : queries) {
        SCOPED_TRACE(name);
        const auto sql = SqliteQueryBuilder::select(q);
        std::vector<std::string> plan;
        db.query("EXPLAIN QUERY PLAN " + sql.text, sql.params,
                 [&](const SqliteRow& row) { plan.push_back(row.text(3)); });
        ASSERT_FALSE(plan.empty());
        for (const auto& step : plan) {
            EXPECT_NE(step.rfind("SCAN", 0), 0u) << step;
        }
        if (!q.equalities.empty()) {
            EXPECT_NE(plan.front().find("record_values_by_value"), std::string::npos)
                << plan.front();
        }
    }
}

TEST_F(StorageTest, TheSchemaIsVersionedAndANewerOneIsRefused)
{
    {
        SqliteStorage create(path);
    }
    {
        SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
        EXPECT_EQ(SqliteSchema::version(db), SqliteSchema::currentVersion());
        std::string mode;
        db.query("PRAGMA journal_mode", {}, [&](const SqliteRow& row) { mode = row.text(0); });
        EXPECT_EQ(mode, "wal");
        db.exec("PRAGMA user_version = 99");
    }
    try {
        SqliteStorage newer(path);
        FAIL() << "a database from a newer server was opened";
    } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("newer"), std::string::npos) << error.what();
    }
}

TEST_F(StorageTest, AVersion1StoreKeepsItsSessionsAndFoldsItsEventsIntoHourlyCounts)
{
    {
        // What version 2 changes, as version 1 left it.
        SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
        db.exec("CREATE TABLE sessions (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
                " created_at INTEGER NOT NULL) WITHOUT ROWID;"
                "CREATE TABLE events (seq INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
                " at INTEGER NOT NULL);"
                "INSERT INTO sessions VALUES ('hash1', 'user1', 5000);"
                "INSERT INTO events (name, at) VALUES ('appOpened', 3600000),"
                " ('appOpened', 7199999), ('appOpened', 7200000);"
                "PRAGMA user_version = 1");
    }
    {
        SqliteStorage storage(path);
        storage.read([](StorageReader& reader) {
            const auto session = reader.findSession("hash1");
            ASSERT_TRUE(session);
            EXPECT_EQ(session->userId, "user1");
            EXPECT_EQ(session->createdAt, 5000);
            EXPECT_EQ(session->lastUsedAt, 5000);
            EXPECT_EQ(reader.countEvents("appOpened"), 3);
        });
    }
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
    std::vector<std::int64_t> counts;
    db.query("SELECT count FROM event_counts ORDER BY hour", {},
             [&](const SqliteRow& row) { counts.push_back(row.integer(0)); });
    EXPECT_EQ(counts, (std::vector<std::int64_t>{2, 1}));
}

} // namespace
