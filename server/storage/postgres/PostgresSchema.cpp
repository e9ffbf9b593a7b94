#include "server/storage/postgres/PostgresSchema.h"

#include "server/storage/StorageError.h"
#include "server/storage/postgres/PostgresConnection.h"

#include <array>
#include <string>

namespace quillora::server::storage {

namespace {

// Version 1. Records keep their data as JSON text; every indexable value is also a row of
// record_values, so that an equality query is one range of record_values_by_value and never
// reads records of other kinds. seq is the natural order. Sessions keep both times their end
// is measured from; events are counts per hour, never a row each. Files are stored
// uncompressed out of line, so that reading a piece of one reads only the pages holding it.
constexpr const char* version1 = R"sql(
CREATE TABLE records (
    seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    kind text NOT NULL,
    id text NOT NULL UNIQUE,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    data text NOT NULL
);
CREATE INDEX records_by_kind ON records (kind, seq);

CREATE TABLE record_values (
    record_seq bigint NOT NULL REFERENCES records (seq) ON DELETE CASCADE,
    key text NOT NULL,
    kind text NOT NULL,
    tag smallint NOT NULL,
    number numeric,
    bytes bytea,
    PRIMARY KEY (record_seq, key),
    CHECK ((number IS NULL) <> (bytes IS NULL))
);
CREATE INDEX record_values_by_value ON record_values (kind, key, tag, number, bytes, record_seq);

CREATE TABLE relation_members (
    owner_seq bigint NOT NULL REFERENCES records (seq) ON DELETE CASCADE,
    key text NOT NULL,
    member_seq bigint NOT NULL REFERENCES records (seq) ON DELETE CASCADE,
    PRIMARY KEY (owner_seq, key, member_seq)
);
CREATE INDEX relation_members_by_member ON relation_members (member_seq);

CREATE TABLE accounts (
    user_id text PRIMARY KEY REFERENCES records (id) ON DELETE CASCADE,
    username text NOT NULL UNIQUE,
    password_hash text NOT NULL
);

CREATE TABLE sessions (
    token_hash text PRIMARY KEY,
    user_id text NOT NULL REFERENCES accounts (user_id) ON DELETE CASCADE,
    created_at bigint NOT NULL,
    last_used_at bigint NOT NULL
);
CREATE INDEX sessions_by_user ON sessions (user_id);
CREATE INDEX sessions_by_creation ON sessions (created_at);
CREATE INDEX sessions_by_last_use ON sessions (last_used_at);

CREATE TABLE files (
    id text PRIMARY KEY,
    name text NOT NULL,
    size bigint NOT NULL,
    created_at bigint NOT NULL,
    bytes bytea NOT NULL
);
ALTER TABLE files ALTER COLUMN bytes SET STORAGE EXTERNAL;

CREATE TABLE event_counts (
    name text NOT NULL,
    hour bigint NOT NULL,
    count bigint NOT NULL,
    PRIMARY KEY (name, hour)
);
)sql";

// Version 2. The answers of writes that came with an idempotency key, kept for their
// repeats in the write's own transaction. The primary key is what makes the second of two
// servers that run one key at once lose its race, and run again to find the first's answer.
constexpr const char* version2 = R"sql(
CREATE TABLE idempotency_keys (
    scope text NOT NULL,
    key text NOT NULL,
    fingerprint text NOT NULL,
    status integer NOT NULL,
    body text NOT NULL,
    created_at bigint NOT NULL,
    PRIMARY KEY (scope, key)
);
CREATE INDEX idempotency_keys_by_creation ON idempotency_keys (created_at);
)sql";

// Version 3. The change log: each committed create, update and delete of a record, with the
// record as it was left. Its numbers come from change_seq, drawn as the write commits under
// changeLogLock (see PostgresTransaction::logChanges), so that they are in commit order.
// change_log keeps how far the log has been trimmed, which a resumed stream is judged by.
constexpr const char* version3 = R"sql(
CREATE SEQUENCE change_seq;
CREATE TABLE changes (
    seq bigint PRIMARY KEY,
    operation smallint NOT NULL,
    kind text NOT NULL,
    record_id text NOT NULL,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    at bigint NOT NULL,
    data text NOT NULL
);
CREATE INDEX changes_by_time ON changes (at, seq);
CREATE TABLE change_log (trimmed_through bigint NOT NULL);
INSERT INTO change_log (trimmed_through) VALUES (0);
)sql";

constexpr std::array migrations{version1, version2, version3};

// Any fixed number: it names the lock that servers starting together take in turn.
constexpr const char* migrationLock = "SELECT pg_advisory_xact_lock(7426011)";

} // namespace

int PostgresSchema::currentVersion()
{
    return static_cast<int>(migrations.size());
}

int PostgresSchema::version(PostgresConnection& db)
{
    bool exists = false;
    db.query("SELECT to_regclass('schema_version') IS NOT NULL", {},
             [&](const PostgresRow& row) { exists = row.text(0) == "t"; });
    int version = 0;
    if (exists) {
        db.query("SELECT version FROM schema_version", {},
                 [&](const PostgresRow& row) { version = static_cast<int>(row.integer(0)); });
    }
    return version;
}

void PostgresSchema::migrate(PostgresConnection& db)
{
    db.exec("BEGIN");
    try {
        db.exec(migrationLock);
        const int found = version(db);
        if (found > currentVersion()) {
            throw StorageError("the database has schema version " + std::to_string(found) +
                               ", newer than this server's " + std::to_string(currentVersion()));
        }
        if (found == 0) {
            db.exec("CREATE TABLE schema_version (version integer NOT NULL);"
                    "INSERT INTO schema_version VALUES (0)");
        }
        for (int next = found; next < currentVersion(); ++next) {
            db.exec(migrations[static_cast<std::size_t>(next)]);
        }
        if (found < currentVersion()) {
            db.execute("UPDATE schema_version SET version = $1", {std::int64_t{currentVersion()}});
        }
        db.exec("COMMIT");
    } catch (...) {
        try {
            db.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

} // namespace quillora::server::storage
