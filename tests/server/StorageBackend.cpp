/*
 * Answers the storage suites' questions about SQLite and PostgreSQL through one interface, so that
 * a test can run the same steps over either. Callers take the backends from all() and pass each
 * call the setting that freshDatabase returned. The backends keep no state: a call that needs the
 * database opens its own connection and closes it on return, except lockWrites, whose result holds
 * a connection open until it is destroyed.
 */
#include "StorageBackend.h"

#include "PostgresCluster.h"
#include "server/storage/postgres/PostgresConnection.h"
#include "server/storage/postgres/PostgresQueryBuilder.h"
#include "server/storage/postgres/PostgresSchema.h"
#include "server/storage/postgres/PostgresStorage.h"
#include "server/storage/sqlite/SqliteDatabase.h"
#include "server/storage/sqlite/SqliteQueryBuilder.h"
#include "server/storage/sqlite/SqliteSchema.h"

using namespace quillora::server::storage;

namespace {

// The suites open PostgreSQL settings through StorageFactory, as quillora-server does.
[[maybe_unused]] const bool postgresAdded = [] {
    // Runs during static initialization, so that test bodies need no registration call; the bool
    // is only there to carry the initializer.
    PostgresStorage::addToStorageFactory();
    return true;
}();

class SqliteBackend : public StorageBackend
{
public:
    std::string name() const override { return "SQLite"; }
    std::string freshDatabase(const std::filesystem::path& folder) const override
    {
        // Only names the file and creates nothing; the same folder gives the same path again.
        return (folder / "store.db").string();
    }
    std::vector<std::string> plan(const std::string& database,
                                  const RecordQuery& query) const override
    {
        SqliteDatabase db(database, SqliteDatabase::Mode::ReadOnly);
        const auto sql = SqliteQueryBuilder::select(query);
        std::vector<std::string> steps;
        // SQLite returns id, parent, an unused column and the step's text, hence column 3. The
        // SELECT is planned, not run.
        db.query("EXPLAIN QUERY PLAN " + sql.text, sql.params,
                 [&](const SqliteRow& row) { steps.push_back(row.text(3)); });
        return steps;
    }
    // "SCAN records" counts and "SEARCH records USING INDEX ..." does not; a walk over a whole
    // index also starts with SCAN and counts.
    bool isFullScan(const std::string& step) const override { return step.rfind("SCAN", 0) == 0; }
    int schemaVersion(const std::string& database) const override
    {
        SqliteDatabase db(database, SqliteDatabase::Mode::ReadOnly);
        return SqliteSchema::version(db);
    }
    int currentSchemaVersion() const override { return SqliteSchema::currentVersion(); }
    void setSchemaVersion(const std::string& database, int version) const override
    {
        SqliteDatabase(database, SqliteDatabase::Mode::ReadWrite)
            .exec("PRAGMA user_version = " + std::to_string(version));
    }
    std::unique_ptr<WriteLock> lockWrites(const std::string& database) const override
    {
        struct Lock : WriteLock
        {
            explicit Lock(const std::string& database)
                : db(database, SqliteDatabase::Mode::ReadWrite)
            {
                // IMMEDIATE takes the write lock here; a plain BEGIN would wait for the first
                // write and hold nobody back.
                db.exec("BEGIN IMMEDIATE");
            }
            // The body runs before db is destroyed, so the connection is still open for the
            // ROLLBACK.
            ~Lock() override { db.exec("ROLLBACK"); }
            SqliteDatabase db;
        };
        return std::make_unique<Lock>(database);
    }
};

class PostgresBackend : public StorageBackend
{
public:
    std::string name() const override { return "PostgreSQL"; }
    std::string freshDatabase(const std::filesystem::path&) const override
    {
        return PostgresCluster::shared().createDatabase();
    }
    std::vector<std::string> plan(const std::string& database,
                                  const RecordQuery& query) const override
    {
        PostgresConnection db(database);
        // The planner chooses by the statistics, as it would on a store in use.
        db.exec("ANALYZE");
        const auto sql = PostgresQueryBuilder::select(query);
        std::vector<std::string> steps;
        db.query("EXPLAIN " + sql.text, sql.params,
                 [&](const PostgresRow& row) { steps.push_back(row.text(0)); });
        return steps;
    }
    bool isFullScan(const std::string& step) const override
    {
        // Searched for anywhere in the line, as nested steps are indented behind an arrow: "  ->
        // Seq Scan on records".
        return step.find("Seq Scan") != std::string::npos;
    }
    int schemaVersion(const std::string& database) const override
    {
        PostgresConnection db(database);
        return PostgresSchema::version(db);
    }
    int currentSchemaVersion() const override { return PostgresSchema::currentVersion(); }
    void setSchemaVersion(const std::string& database, int version) const override
    {
        // Without a WHERE this sets every row of the table, and changes nothing if it has none.
        PostgresConnection(database).execute("UPDATE schema_version SET version = $1",
                                             {std::int64_t{version}});
    }
    std::unique_ptr<WriteLock> lockWrites(const std::string& database) const override
    {
        // PostgreSQL holds a table lock until its transaction ends, so the open BEGIN keeps it.
        // Only records is locked, whereas the SQLite lock covers the whole database.
        struct Lock : WriteLock
        {
            explicit Lock(const std::string& database) : db(database)
            {
                // EXCLUSIVE lets reads through and holds back every insert and update.
                db.exec("BEGIN; LOCK TABLE records IN EXCLUSIVE MODE");
            }
            ~Lock() override { db.exec("ROLLBACK"); }
            PostgresConnection db;
        };
        return std::make_unique<Lock>(database);
    }
};

} // namespace

const std::vector<const StorageBackend*>& StorageBackend::all()
{
    // Built on the first call and kept until the program exits, so the plain pointers stay valid
    // and callers must not delete them.
    static const SqliteBackend sqlite;
    static const PostgresBackend postgres;
    static const std::vector<const StorageBackend*> backends{&sqlite, &postgres};
    return backends;
}
