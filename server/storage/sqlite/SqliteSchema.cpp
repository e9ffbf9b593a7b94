#include "server/storage/sqlite/SqliteSchema.h"

#include "server/storage/StorageError.h"
#include "server/storage/sqlite/SqliteDatabase.h"

#include <array>
#include <string>

namespace quillora::server::storage {

namespace {

// Version 1. Records keep their data as JSON; every indexable value is also a row of
// record_values, so that an equality query is an index lookup on (kind, key, tag,
// value) and never reads records of other kinds. seq is the natural order.
constexpr const char* version1 = R"sql(
CREATE TABLE records (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    id TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    data TEXT NOT NULL
);
CREATE INDEX records_by_kind ON records (kind, seq);

CREATE TABLE record_values (
    record_seq INTEGER NOT NULL REFERENCES records (seq) ON DELETE CASCADE,
    key TEXT NOT NULL,
    kind TEXT NOT NULL,
    tag INTEGER NOT NULL,
    value NOT NULL,
    PRIMARY KEY (record_seq, key)
) WITHOUT ROWID;
CREATE INDEX record_values_by_value ON record_values (kind, key, tag, value, record_seq);

CREATE TABLE relation_members (
    owner_seq INTEGER NOT NULL REFERENCES records (seq) ON DELETE CASCADE,
    key TEXT NOT NULL,
    member_seq INTEGER NOT NULL REFERENCES records (seq) ON DELETE CASCADE,
    PRIMARY KEY (owner_seq, key, member_seq)
) WITHOUT ROWID;
CREATE INDEX relation_members_by_member ON relation_members (member_seq);

CREATE TABLE accounts (
    user_id TEXT PRIMARY KEY REFERENCES records (id) ON DELETE CASCADE,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL
);

CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES accounts (user_id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_by_user ON sessions (user_id);

CREATE TABLE files (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    size INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    bytes BLOB NOT NULL
);

CREATE TABLE events (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    at INTEGER NOT NULL
);
CREATE INDEX events_by_name ON events (name);
)sql";

// Version 2. Sessions end: their last use is kept, and both times are indexed so that
// ended sessions are deleted without a scan. Events become counts per hour, so that a
// flood of them cannot grow the file by a row each.
constexpr const char* version2 = R"sql(
ALTER TABLE sessions ADD COLUMN last_used_at INTEGER NOT NULL DEFAULT 0;
UPDATE sessions SET last_used_at = created_at;
CREATE INDEX sessions_by_creation ON sessions (created_at);
CREATE INDEX sessions_by_last_use ON sessions (last_used_at);

CREATE TABLE event_counts (
    name TEXT NOT NULL,
    hour INTEGER NOT NULL,
    count INTEGER NOT NULL,
    PRIMARY KEY (name, hour)
) WITHOUT ROWID;
INSERT INTO event_counts (name, hour, count)
    SELECT name, at - at % 3600000, count(*) FROM events GROUP BY name, at - at % 3600000;
DROP TABLE events;
)sql";

// Version 3. The answers of writes that came with an idempotency key, kept for their
// repeats in the write's own transaction; the creation time is indexed so that expired
// ones are deleted without a scan.
constexpr const char* version3 = R"sql(
CREATE TABLE idempotency_keys (
    scope TEXT NOT NULL,
    key TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    status INTEGER NOT NULL,
    body TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (scope, key)
);
CREATE INDEX idempotency_keys_by_creation ON idempotency_keys (created_at);
)sql";

// Version 4. The change log: each committed create, update and delete of a record, with the
// record as it was left, in the write's own transaction. AUTOINCREMENT never gives a number
// twice, even after the newest rows are trimmed, so the stream's event ids only grow.
// change_log keeps how far the log has been trimmed, which a resumed stream is judged by.
constexpr const char* version4 = R"sql(
CREATE TABLE changes (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    operation INTEGER NOT NULL,
    kind TEXT NOT NULL,
    record_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    at INTEGER NOT NULL,
    data TEXT NOT NULL
);
CREATE INDEX changes_by_time ON changes (at, seq);
CREATE TABLE change_log (trimmed_through INTEGER NOT NULL);
INSERT INTO change_log (trimmed_through) VALUES (0);
)sql";

constexpr std::array migrations{version1, version2, version3, version4};

} // namespace

int SqliteSchema::currentVersion()
{
    return static_cast<int>(migrations.size());
}

int SqliteSchema::version(SqliteDatabase& db)
{
    int version = 0;
    db.query("PRAGMA user_version", {},
             [&](const SqliteRow& row) { version = static_cast<int>(row.integer(0)); });
    return version;
}

void SqliteSchema::migrate(SqliteDatabase& db)
{
    const int found = version(db);
    if (found > currentVersion()) {
        throw StorageError("the database has schema version " + std::to_string(found) +
                           ", newer than this server's " + std::to_string(currentVersion()));
    }
    for (int next = found; next < currentVersion(); ++next) {
        db.exec("BEGIN IMMEDIATE");
        try {
            db.exec(migrations[static_cast<std::size_t>(next)]);
            db.exec("PRAGMA user_version = " + std::to_string(next + 1));
            db.exec("COMMIT");
        } catch (...) {
            db.exec("ROLLBACK");
            throw;
        }
    }
}

} // namespace quillora::server::storage
