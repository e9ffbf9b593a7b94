/*
 * Runs each storage operation as SQL on the connection it was given, and neither begins nor ends a
 * transaction itself, so the several statements of one write take effect together or not at all. A
 * record lives as JSON text in records, with its indexable values repeated in record_values;
 * inserts and updates keep both in step. Creating, updating or deleting a record also appends to
 * the change log through logChange. Reads turn rows back into records through recordFromRow and
 * setData.
 */
#include "server/storage/sqlite/SqliteTransaction.h"

#include "server/storage/StorageError.h"
#include "server/storage/sqlite/SqliteDatabase.h"
#include "server/storage/sqlite/SqliteIndexValue.h"
#include "server/storage/sqlite/SqliteQueryBuilder.h"

#include <chrono>

namespace quillora::server::storage {

namespace {

// recordFromRow reads these by position, 0 to 5, so the order here and in
// SqliteQueryBuilder::select must stay the same as there.
constexpr const char* recordColumns = "seq, kind, id, created_at, updated_at, data";

} // namespace

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) {}

// The id alone is unique across kinds; testing the kind as well makes an id of another kind count
// as not found.
std::optional<StoredRecord> SqliteTransaction::findRecord(const std::string& kind,
                                                          const std::string& id)
{
    std::optional<StoredRecord> found;
    db_.query(std::string("SELECT ") + recordColumns + " FROM records WHERE id = ? AND kind = ?",
              {id, kind}, [&](const SqliteRow& row) { found = recordFromRow(row); });
    return found;
}

std::vector<StoredRecord> SqliteTransaction::findRecords(const RecordQuery& query)
{
    const auto sql = SqliteQueryBuilder::select(query);
    std::vector<StoredRecord> records;
    std::size_t bytes = 0;
    db_.queryWhile(sql.text, sql.params, [&](const SqliteRow& row) {
        records.push_back(recordFromRow(row));
        bytes += records.back().dataBytes;
        // The row that reaches the limit is kept, so a record larger than the limit is still
        // returned rather than blocking the result. With a limit of 100 and rows of 60, 50 and 10
        // bytes, the first two come back, 110 bytes in all.
        return bytes < query.maxDataBytes;
    });
    return records;
}

std::int64_t SqliteTransaction::countRecords(const RecordQuery& query)
{
    const auto sql = SqliteQueryBuilder::count(query);
    std::int64_t count = 0;
    db_.query(sql.text, sql.params, [&](const SqliteRow& row) { count = row.integer(0); });
    return count;
}

// Records and files are separate tables with separate uniqueness rules, so both are searched; the
// id is bound once for each.
bool SqliteTransaction::idExists(const std::string& id)
{
    bool exists = false;
    db_.query("SELECT 1 FROM records WHERE id = ? UNION ALL SELECT 1 FROM files WHERE id = ?",
              {id, id}, [&](const SqliteRow&) { exists = true; });
    return exists;
}

std::optional<UserAccount> SqliteTransaction::findAccount(const std::string& username)
{
    std::optional<UserAccount> found;
    db_.query("SELECT user_id, username, password_hash FROM accounts WHERE username = ?",
              {username}, [&](const SqliteRow& row) {
                  found = UserAccount{row.text(0), row.text(1), row.text(2)};
              });
    return found;
}

std::optional<UserAccount> SqliteTransaction::findAccountByAddress(const std::string& address)
{
    // NOCASE folds ASCII letters only, as PostgreSQL's lower() under the "C" collation does.
    std::optional<UserAccount> found;
    // The plain comparison in ORDER BY is case-sensitive and yields 1 for an exact match, which
    // DESC puts first. Given "Ann" and "ann", the address "ann" finds "ann", while "ANN" matches
    // neither exactly and takes the lower user_id.
    db_.query("SELECT user_id, username, password_hash FROM accounts"
              " WHERE username = ? COLLATE NOCASE ORDER BY username = ? DESC, user_id LIMIT 1",
              {address, address}, [&](const SqliteRow& row) {
                  found = UserAccount{row.text(0), row.text(1), row.text(2)};
              });
    return found;
}

std::optional<StoredSession> SqliteTransaction::findSession(const std::string& tokenHash)
{
    std::optional<StoredSession> session;
    db_.query("SELECT user_id, created_at, last_used_at FROM sessions WHERE token_hash = ?",
              {tokenHash}, [&](const SqliteRow& row) {
                  session = StoredSession{row.text(0), row.integer(1), row.integer(2)};
              });
    return session;
}

std::optional<std::int64_t> SqliteTransaction::fileSize(const std::string& id)
{
    std::optional<std::int64_t> size;
    db_.query("SELECT size FROM files WHERE id = ?", {id},
              [&](const SqliteRow& row) { size = row.integer(0); });
    return size;
}

std::string SqliteTransaction::readFile(const std::string& id, std::int64_t offset,
                                        std::size_t length)
{
    // files has a TEXT primary key, so its integer rowid is separate from the id, and SQLite
    // addresses a blob by rowid. Looking it up first lets readBlob fetch just the requested range.
    std::optional<std::int64_t> rowid;
    db_.query("SELECT rowid FROM files WHERE id = ?", {id},
              [&](const SqliteRow& row) { rowid = row.integer(0); });
    if (!rowid) {
        throw StorageError("file " + id + " vanished while it was read");
    }
    return db_.readBlob("files", "bytes", *rowid, offset, length);
}

bool SqliteTransaction::fileExists(const std::string& id)
{
    bool exists = false;
    db_.query("SELECT 1 FROM files WHERE id = ?", {id}, [&](const SqliteRow&) { exists = true; });
    return exists;
}

std::int64_t SqliteTransaction::countEvents(const std::string& name)
{
    std::int64_t count = 0;
    // sum over no rows is NULL; coalesce makes an unknown name count as 0.
    db_.query("SELECT coalesce(sum(count), 0) FROM event_counts WHERE name = ?", {name},
              [&](const SqliteRow& row) { count = row.integer(0); });
    return count;
}

std::optional<StoredAnswer> SqliteTransaction::findAnswer(const std::string& scope,
                                                          const std::string& key)
{
    std::optional<StoredAnswer> found;
    db_.query("SELECT fingerprint, status, body, created_at FROM idempotency_keys"
              " WHERE scope = ? AND key = ?",
              {scope, key}, [&](const SqliteRow& row) {
                  found = StoredAnswer{row.text(0), static_cast<unsigned>(row.integer(1)),
                                       row.text(2), row.integer(3)};
              });
    return found;
}

// Returns changes numbered strictly above after, oldest first, so passing the last seq received
// continues without a repeat. It stops at limit rows or at the byte limit, whichever comes first,
// and as in findRecords the change that reaches the byte limit is included.
std::vector<StoredChange> SqliteTransaction::findChanges(std::int64_t after, std::size_t limit,
                                                         std::size_t maxDataBytes)
{
    std::vector<StoredChange> changes;
    std::size_t bytes = 0;
    db_.queryWhile("SELECT seq, operation, kind, record_id, created_at, updated_at, data, at"
                   " FROM changes WHERE seq > ? ORDER BY seq LIMIT ?",
                   {after, static_cast<std::int64_t>(limit)}, [&](const SqliteRow& row) {
                       StoredChange change;
                       change.seq = row.integer(0);
                       change.operation = static_cast<StoredChange::Operation>(row.integer(1));
                       // The record's own seq is left 0 because the log does not store it;
                       // change.seq is the position in the log. Such a record must not be passed
                       // to updateRecord or deleteRecord, which find their row by seq.
                       change.record = StoredRecord{
                           0, row.text(2), row.text(3), row.integer(4), row.integer(5), {}};
                       // setData also fills dataBytes, which the running total below needs.
                       setData(change.record, row.text(6));
                       change.at = row.integer(7);
                       bytes += change.record.dataBytes;
                       changes.push_back(std::move(change));
                       return bytes < maxDataBytes;
                   });
    return changes;
}

ChangeLogSpan SqliteTransaction::changeLogSpan()
{
    ChangeLogSpan span;
    // The second number is the newest one logged, or the trim mark if trimming emptied the log.
    // With a mark of 40 and changes up to 55 this gives 40 and 55; with no rows left it gives 40
    // and 40 instead of falling back to 0.
    db_.query("SELECT trimmed_through, max(trimmed_through, coalesce((SELECT max(seq) FROM"
              " changes), 0)) FROM change_log",
              {}, [&](const SqliteRow& row) {
                  span = {row.integer(0), row.integer(1)};
              });
    return span;
}

void SqliteTransaction::forEachRelationMember(
    const std::function<void(const std::string&, const std::string&, const std::string&)>& visit)
{
    // The sequence numbers only join and sort the rows; the visitor gets the owner's id, the key
    // and the member's id.
    db_.queryWhile(
        "SELECT o.id, m.key, r.id FROM relation_members m JOIN records o ON o.seq = m.owner_seq"
        " JOIN records r ON r.seq = m.member_seq ORDER BY m.owner_seq, m.key, m.member_seq",
        {}, [&](const SqliteRow& row) {
            visit(row.text(0), row.text(1), row.text(2));
            return true;
        });
}

void SqliteTransaction::forEachAccount(const std::function<void(const UserAccount&)>& visit)
{
    db_.queryWhile("SELECT user_id, username, password_hash FROM accounts ORDER BY user_id", {},
                   [&](const SqliteRow& row) {
                       visit(UserAccount{row.text(0), row.text(1), row.text(2)});
                       return true;
                   });
}

void SqliteTransaction::forEachFile(const std::function<void(const StoredFile&)>& visit)
{
    db_.queryWhile("SELECT id, name, created_at FROM files ORDER BY id", {},
                   [&](const SqliteRow& row) {
                       // The bytes are left empty so that walking the files does not load their
                       // contents; readFile fetches them by id.
                       visit(StoredFile{row.text(0), row.text(1), {}, row.integer(2)});
                       return true;
                   });
}

void SqliteTransaction::forEachEventCount(
    const std::function<void(const std::string&, std::int64_t, std::int64_t)>& visit)
{
    db_.queryWhile("SELECT name, hour, count FROM event_counts ORDER BY name, hour", {},
                   [&](const SqliteRow& row) {
                       visit(row.text(0), row.integer(1), row.integer(2));
                       return true;
                   });
}

void SqliteTransaction::insertRecord(StoredRecord& record)
{
    db_.execute(
        "INSERT INTO records (kind, id, created_at, updated_at, data) VALUES (?, ?, ?, ?, ?)",
        {record.kind, record.id, record.createdAt, record.updatedAt, dataJson(record)});
    // Must be read before logChange, whose insert into changes would replace the last row id with
    // a log number. indexKey and the caller also need the seq.
    record.seq = db_.lastInsertRowId();
    for (const auto& [key, value] : record.data) {
        indexKey(record, key);
    }
    logChange(StoredChange::Operation::Created, record);
}

// Stores the whole data again but reindexes only changedKeys, so that list must name every key
// whose value was added, altered or removed. A key left out keeps its old row in record_values,
// and the index then disagrees with the data.
void SqliteTransaction::updateRecord(const StoredRecord& record,
                                     const std::vector<std::string>& changedKeys)
{
    const int changed = db_.execute("UPDATE records SET updated_at = ?, data = ? WHERE seq = ?",
                                    {record.updatedAt, dataJson(record), record.seq});
    // The seq is the primary key, so anything but 1 means that the row no longer exists. Throwing
    // here comes before any index or log row is written for it.
    if (changed != 1) {
        throw StorageError("record " + record.id + " vanished during an update");
    }
    for (const std::string& key : changedKeys) {
        // The old row goes first because (record_seq, key) is the primary key and a second insert
        // would conflict. For a key removed from the data, indexKey adds nothing, so the deletion
        // stands.
        db_.execute("DELETE FROM record_values WHERE record_seq = ? AND key = ?",
                    {record.seq, key});
        indexKey(record, key);
    }
    logChange(StoredChange::Operation::Updated, record);
}

// Only adds members. OR IGNORE makes a pair that is already present, or listed twice, a no-op; a
// member that does not exist still fails on its foreign key.
void SqliteTransaction::addRelationMembers(const StoredRecord& owner, const std::string& key,
                                           const std::vector<std::int64_t>& memberSeqs)
{
    for (const std::int64_t member : memberSeqs) {
        db_.execute("INSERT OR IGNORE INTO relation_members (owner_seq, key, member_seq)"
                    " VALUES (?, ?, ?)",
                    {owner.seq, key, member});
    }
}

// Foreign keys cascade to the record's index rows, its relations both as owner and as member, and
// an account under its id together with that account's sessions. The log entry is built from the
// record passed in, since the row is already gone.
void SqliteTransaction::deleteRecord(const StoredRecord& record)
{
    db_.execute("DELETE FROM records WHERE seq = ?", {record.seq});
    logChange(StoredChange::Operation::Deleted, record);
}

void SqliteTransaction::trimChanges(std::int64_t madeBefore, std::int64_t keepAtMost)
{
    // Each bound is read from an index, never from the rows and their records.
    std::int64_t newestDropped = 0;
    std::int64_t trimmedThrough = 0;
    // Takes the higher of two bounds: the newest change older than madeBefore, and the newest seq
    // less keepAtMost. If changes 1 to 10 exist, 3 is the newest old one and keepAtMost is 4, the
    // bound is max(3, 10 - 4) = 6, so 7 to 10 stay. An empty log gives 0.
    db_.query("SELECT max(coalesce((SELECT max(seq) FROM changes WHERE at < ?), 0),"
              " coalesce((SELECT max(seq) FROM changes), 0) - ?), trimmed_through FROM change_log",
              {madeBefore, keepAtMost}, [&](const SqliteRow& row) {
                  newestDropped = row.integer(0);
                  trimmedThrough = row.integer(1);
              });
    // Nothing new to drop; this also keeps the mark from moving backwards.
    if (newestDropped <= trimmedThrough) {
        return;
    }
    // The log is read in sequence order, so it is trimmed as a prefix: an old change kept
    // behind a newer one dropped would only be skipped.
    db_.execute("DELETE FROM changes WHERE seq <= ?", {newestDropped});
    // No WHERE is needed, as the schema puts a single row in change_log. The mark moves in the
    // same transaction as the deletion, so a reader cannot see rows gone under an old mark.
    db_.execute("UPDATE change_log SET trimmed_through = ?", {newestDropped});
}

void SqliteTransaction::insertAccount(const UserAccount& account)
{
    db_.execute("INSERT INTO accounts (user_id, username, password_hash) VALUES (?, ?, ?)",
                {account.userId, account.username, account.passwordHash});
}

void SqliteTransaction::insertSession(const std::string& tokenHash, const std::string& userId,
                                      std::int64_t createdAt)
{
    // A new session counts as used when created; with the column's default of 0,
    // deleteSessionsEnded would take it for long unused.
    db_.execute("INSERT INTO sessions (token_hash, user_id, created_at, last_used_at)"
                " VALUES (?, ?, ?, ?)",
                {tokenHash, userId, createdAt, createdAt});
}

void SqliteTransaction::touchSession(const std::string& tokenHash, std::int64_t usedAt)
{
    db_.execute("UPDATE sessions SET last_used_at = ? WHERE token_hash = ?", {usedAt, tokenHash});
}

void SqliteTransaction::deleteSession(const std::string& tokenHash)
{
    db_.execute("DELETE FROM sessions WHERE token_hash = ?", {tokenHash});
}

// Either limit ends a session, however recent the other time is. Both comparisons are strict, so a
// time equal to its limit does not end it.
void SqliteTransaction::deleteSessionsEnded(std::int64_t createdBefore, std::int64_t usedBefore)
{
    db_.execute("DELETE FROM sessions WHERE created_at < ? OR last_used_at < ?",
                {createdBefore, usedBefore});
}

void SqliteTransaction::insertFile(const StoredFile& file)
{
    // The fifth placeholder takes the blob, passed apart from the other four values. The size is
    // stored beside it so that fileSize need not touch the contents.
    db_.executeWithBlob(
        "INSERT INTO files (id, name, size, created_at, bytes) VALUES (?, ?, ?, ?, ?)",
        {file.id, file.name, static_cast<std::int64_t>(file.bytes.size()), file.createdAt},
        file.bytes);
}

void SqliteTransaction::recordEvent(const std::string& name, std::int64_t at)
{
    constexpr std::int64_t hourMs = 3'600'000;
    // Rounds down to the start of the hour, for times before 1970 too: 7,300,000 becomes
    // 7,200,000, and -1 becomes -3,600,000. A plain remainder would round -1 up to 0.
    const std::int64_t hour = at - ((at % hourMs) + hourMs) % hourMs;
    db_.execute("INSERT INTO event_counts (name, hour, count) VALUES (?, ?, 1)"
                " ON CONFLICT (name, hour) DO UPDATE SET count = count + 1",
                {name, hour});
}

// Adds a whole count to an hour, so 5 stored and 7 given make 12. The hour is used as given, so it
// must already be a start of an hour as recordEvent computes it, or it gets a row of its own.
void SqliteTransaction::addEventCount(const std::string& name, std::int64_t hour,
                                      std::int64_t count)
{
    db_.execute("INSERT INTO event_counts (name, hour, count) VALUES (?, ?, ?)"
                " ON CONFLICT (name, hour) DO UPDATE SET count = count + excluded.count",
                {name, hour, count});
}

void SqliteTransaction::insertAnswer(const std::string& scope, const std::string& key,
                                     const StoredAnswer& answer)
{
    // A plain insert: a second answer for the same scope and key breaks the primary key instead of
    // replacing the first.
    db_.execute("INSERT INTO idempotency_keys (scope, key, fingerprint, status, body, created_at)"
                " VALUES (?, ?, ?, ?, ?, ?)",
                {scope, key, answer.fingerprint, static_cast<std::int64_t>(answer.status),
                 answer.body, answer.createdAt});
}

void SqliteTransaction::deleteAnswersMadeBefore(std::int64_t createdBefore)
{
    db_.execute("DELETE FROM idempotency_keys WHERE created_at < ?", {createdBefore});
}

// The time logged is the clock's in milliseconds since the epoch, not the record's updatedAt, and
// trimChanges compares its madeBefore with it.
void SqliteTransaction::logChange(StoredChange::Operation operation, const StoredRecord& record)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    db_.execute("INSERT INTO changes (operation, kind, record_id, created_at, updated_at, data, at)"
                " VALUES (?, ?, ?, ?, ?, ?, ?)",
                {static_cast<std::int64_t>(operation), record.kind, record.id, record.createdAt,
                 record.updatedAt, dataJson(record), static_cast<std::int64_t>(now)});
}

StoredRecord SqliteTransaction::recordFromRow(const SqliteRow& row)
{
    StoredRecord record{row.integer(0), row.text(1),    row.text(2),
                        row.integer(3), row.integer(4), {}};
    setData(record, row.text(5));
    return record;
}

// dataBytes is the length of the stored text, the measure that the byte limits of findRecords and
// findChanges use. emplace does not overwrite, so the record's data must start out empty, as both
// callers ensure. Malformed text makes parse throw.
void SqliteTransaction::setData(StoredRecord& record, const std::string& text)
{
    record.dataBytes = text.size();
    const auto data = nlohmann::json::parse(text);
    for (const auto& [key, value] : data.items()) {
        record.data.emplace(key, wire::Value::fromJson(value));
    }
}

std::string SqliteTransaction::dataJson(const StoredRecord& record)
{
    // Starting from an object makes a record without data come out as {} and not as null.
    nlohmann::json data = nlohmann::json::object();
    for (const auto& [key, value] : record.data) {
        data[key] = value.toJson();
    }
    return data.dump();
}

// Expects no row yet for this record and key, so updateRecord deletes the old one first. A key
// missing from the data, or a value for which SqliteIndexValue::of yields nothing, leaves no index
// row.
void SqliteTransaction::indexKey(const StoredRecord& record, const std::string& key)
{
    const auto it = record.data.find(key);
    if (it == record.data.end()) {
        return;
    }
    if (const auto entry = SqliteIndexValue::of(it->second)) {
        db_.execute("INSERT INTO record_values (record_seq, key, kind, tag, value)"
                    " VALUES (?, ?, ?, ?, ?)",
                    {record.seq, key, record.kind, entry->tag, entry->value});
    }
}

} // namespace quillora::server::storage
