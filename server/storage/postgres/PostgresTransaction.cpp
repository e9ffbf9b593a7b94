/*
 * Turns storage calls into parameterised SQL on one borrowed connection, inside a transaction that
 * its owner begins and ends. The isolation given at construction decides how reads behave: a point
 * write locks the records it finds and refuses query reads, while a snapshot may fetch an expected
 * record along with the session. Record writes keep the row, its index entries in record_values
 * and a change held in unlogged_ in step. logChanges() has to run after the last record write and
 * right before the commit, since it moves the held changes into the log.
 */
#include "server/storage/postgres/PostgresTransaction.h"

#include "server/storage/StorageError.h"
#include "server/storage/postgres/PostgresConnection.h"
#include "server/storage/postgres/PostgresIndexValue.h"
#include "server/storage/postgres/PostgresQueryBuilder.h"

#include <chrono>

namespace quillora::server::storage {

namespace {

// recordFromRow() reads these by position, so their order must match it; findSessionWithRecord()
// and findChanges() spell out their own lists in the same order.
constexpr const char* recordColumns = "seq, kind, id, created_at, updated_at, data";

} // namespace

PostgresTransaction::PostgresTransaction(PostgresConnection& db, Isolation isolation)
    : db_(db), isolation_(isolation)
{}

std::optional<StoredRecord> PostgresTransaction::findRecord(const std::string& kind,
                                                            const std::string& id)
{
    // A record read ahead by findSessionWithRecord() answers one call for the same kind and id and
    // is then dropped, so a second call queries again. An empty fetched record is an answer too:
    // it was looked for and not found.
    if (fetched_ && fetched_->kind == kind && fetched_->id == id) {
        auto record = std::move(fetched_->record);
        fetched_.reset();
        return record;
    }
    std::optional<StoredRecord> found;
    // In a point write the row stays locked until the transaction ends: others may not delete it,
    // but may still update its data. A snapshot runs in a read-only transaction, where PostgreSQL
    // refuses row locks.
    db_.query(std::string("SELECT ") + recordColumns + " FROM records WHERE id = $1 AND kind = $2" +
                  (isolation_ == Isolation::PointWrite ? " FOR KEY SHARE" : ""),
              {id, kind}, [&](const PostgresRow& row) { found = recordFromRow(row); });
    return found;
}

void PostgresTransaction::expectRecord(const std::string& kind, const std::string& id)
{
    // A write's reads lock what they find, which a read ahead would not.
    if (isolation_ == Isolation::Snapshot) {
        // Only the key is noted here. The next findSession() reads the record in its own round
        // trip, and a later expectRecord() before that replaces this key.
        expected_ = Fetched{kind, id, std::nullopt};
    }
}

std::vector<StoredRecord> PostgresTransaction::findRecords(const RecordQuery& query)
{
    refuseQueryReadInPointWrite();
    const auto sql = PostgresQueryBuilder::select(query);
    std::vector<StoredRecord> records;
    std::size_t bytes = 0;
    db_.queryWhile(sql.text, sql.params, [&](const PostgresRow& row) {
        records.push_back(recordFromRow(row));
        bytes += records.back().dataBytes;
        // The size is tested after the record is added, so one record larger than the whole limit
        // is still returned. With a limit of 100 and records of 60, 50 and 10 bytes, the first two
        // come back.
        return bytes < query.maxDataBytes;
    });
    return records;
}

std::int64_t PostgresTransaction::countRecords(const RecordQuery& query)
{
    // A count depends on rows that a concurrent write may add, just as a search does, so it is
    // refused in a point write too.
    refuseQueryReadInPointWrite();
    const auto sql = PostgresQueryBuilder::count(query);
    std::int64_t count = 0;
    db_.query(sql.text, sql.params, [&](const PostgresRow& row) { count = row.integer(0); });
    return count;
}

bool PostgresTransaction::idExists(const std::string& id)
{
    bool exists = false;
    // Records and files have separate unique constraints, so both tables are asked. At most one
    // row comes from each, and either is enough.
    db_.query("SELECT 1 FROM records WHERE id = $1 UNION ALL SELECT 1 FROM files WHERE id = $1",
              {id}, [&](const PostgresRow&) { exists = true; });
    return exists;
}

std::optional<UserAccount> PostgresTransaction::findAccount(const std::string& username)
{
    std::optional<UserAccount> found;
    if (username.find('\0') != std::string::npos) {
        return found; // PostgreSQL text cannot hold it, so no account has it
    }
    db_.query("SELECT user_id, username, password_hash FROM accounts WHERE username = $1",
              {username}, [&](const PostgresRow& row) {
                  found = UserAccount{row.text(0), row.text(1), row.text(2)};
              });
    return found;
}

// Ignores the case of ASCII letters but prefers an exact match, because true sorts first under
// DESC. With accounts ann and Ann, the address Ann finds Ann, while ANN finds whichever has the
// lower user_id. A NUL byte means no match, for the reason given in findAccount().
std::optional<UserAccount> PostgresTransaction::findAccountByAddress(const std::string& address)
{
    std::optional<UserAccount> found;
    if (address.find('\0') != std::string::npos) {
        return found;
    }
    // Under the "C" collation lower() folds ASCII letters only, as SQLite's NOCASE does.
    db_.query("SELECT user_id, username, password_hash FROM accounts"
              " WHERE lower(username COLLATE \"C\") = lower($1::text COLLATE \"C\")"
              " ORDER BY username = $1::text DESC, user_id LIMIT 1",
              {address}, [&](const PostgresRow& row) {
                  found = UserAccount{row.text(0), row.text(1), row.text(2)};
              });
    return found;
}

std::optional<StoredSession> PostgresTransaction::findSession(const std::string& tokenHash)
{
    // expected_ is only set in a snapshot, so writes always take the plain query below.
    if (expected_) {
        return findSessionWithRecord(tokenHash);
    }
    std::optional<StoredSession> session;
    db_.query("SELECT user_id, created_at, last_used_at FROM sessions WHERE token_hash = $1",
              {tokenHash}, [&](const PostgresRow& row) {
                  session = StoredSession{row.text(0), row.integer(1), row.integer(2)};
              });
    return session;
}

// Reads the session and the expected record in one round trip, returns the session and leaves the
// record in fetched_ for findRecord().
std::optional<StoredSession>
PostgresTransaction::findSessionWithRecord(const std::string& tokenHash)
{
    Fetched fetched = std::move(*expected_);
    // This must be cleared before findSession() is called below, or the two methods would call
    // each other without end.
    expected_.reset();
    // A key PostgreSQL text cannot hold names no record; findRecord() says so as it would.
    if (fetched.kind.find('\0') != std::string::npos ||
        fetched.id.find('\0') != std::string::npos) {
        return findSession(tokenHash);
    }
    // One row always, whichever of the two exists.
    std::optional<StoredSession> session;
    db_.query("SELECT s.user_id, s.created_at, s.last_used_at, r.seq, r.kind, r.id, r.created_at,"
              " r.updated_at, r.data FROM (VALUES (1)) AS one"
              " LEFT JOIN sessions s ON s.token_hash = $1"
              " LEFT JOIN records r ON r.id = $2 AND r.kind = $3",
              {tokenHash, fetched.id, fetched.kind}, [&](const PostgresRow& row) {
                  // A side that was not found arrives as NULLs. user_id and seq cannot be NULL in
                  // their tables, so they tell a missing row from a found one.
                  if (!row.isNull(0)) {
                      session = StoredSession{row.text(0), row.integer(1), row.integer(2)};
                  }
                  if (!row.isNull(3)) {
                      // The session takes columns 0 to 2, so the record's six begin at 3.
                      fetched.record = recordFromRow(row, 3);
                  }
              });
    // Kept even when no record was found, so that findRecord() can answer that without another
    // query.
    fetched_ = std::move(fetched);
    return session;
}

std::optional<std::int64_t> PostgresTransaction::fileSize(const std::string& id)
{
    std::optional<std::int64_t> size;
    // Reads the size column and leaves the content alone. An empty file gives 0, an unknown id
    // gives no value.
    db_.query("SELECT size FROM files WHERE id = $1", {id},
              [&](const PostgresRow& row) { size = row.integer(0); });
    return size;
}

// Offset 0 with length 4 asks for bytes 1 to 4 in SQL's counting, and offset 4 for bytes 5 to 8.
// An offset at or past the end yields an empty piece, not an error. Both numbers are cast to
// integer, so they have to fit in 32 bits.
std::string PostgresTransaction::readFile(const std::string& id, std::int64_t offset,
                                          std::size_t length)
{
    // substring counts from 1; the bytes are stored uncompressed, so only the pages
    // holding this piece are read.
    auto piece =
        db_.queryBytes("SELECT substring(bytes FROM $2::integer + 1 FOR $3::integer) FROM files"
                       " WHERE id = $1",
                       {id, offset, static_cast<std::int64_t>(length)});
    if (!piece) {
        throw StorageError("file " + id + " vanished while it was read");
    }
    return std::move(*piece);
}

bool PostgresTransaction::fileExists(const std::string& id)
{
    bool exists = false;
    db_.query("SELECT 1 FROM files WHERE id = $1", {id},
              [&](const PostgresRow&) { exists = true; });
    return exists;
}

std::int64_t PostgresTransaction::countEvents(const std::string& name)
{
    std::int64_t count = 0;
    // A sum over no rows is NULL, which integer() could not parse, so coalesce turns it into 0 for
    // a name without events.
    db_.query("SELECT coalesce(sum(count), 0) FROM event_counts WHERE name = $1", {name},
              [&](const PostgresRow& row) { count = row.integer(0); });
    return count;
}

std::optional<StoredAnswer> PostgresTransaction::findAnswer(const std::string& scope,
                                                            const std::string& key)
{
    std::optional<StoredAnswer> found;
    db_.query("SELECT fingerprint, status, body, created_at FROM idempotency_keys"
              " WHERE scope = $1 AND key = $2",
              {scope, key}, [&](const PostgresRow& row) {
                  found = StoredAnswer{row.text(0), static_cast<unsigned>(row.integer(1)),
                                       row.text(2), row.integer(3)};
              });
    return found;
}

// The bound after is exclusive, so a reader passes the last seq it has handled. The list ends at
// limit changes or with the change that brings the data to maxDataBytes. That change is included,
// so a reader still advances past a very large record.
std::vector<StoredChange> PostgresTransaction::findChanges(std::int64_t after, std::size_t limit,
                                                           std::size_t maxDataBytes)
{
    std::vector<StoredChange> changes;
    std::size_t bytes = 0;
    db_.queryWhile("SELECT seq, operation, kind, record_id, created_at, updated_at, data, at"
                   " FROM changes WHERE seq > $1 ORDER BY seq LIMIT $2",
                   {after, static_cast<std::int64_t>(limit)}, [&](const PostgresRow& row) {
                       StoredChange change;
                       change.seq = row.integer(0);
                       change.operation = static_cast<StoredChange::Operation>(row.integer(1));
                       // The record's columns, as recordFromRow() reads them, without its seq.
                       change.record = recordFromRow(row, 1);
                       // Column 1 is the operation, which recordFromRow() has just read as if it
                       // were the record's seq, so that value must not stay.
                       change.record.seq = 0;
                       change.at = row.integer(7);
                       bytes += change.record.dataBytes;
                       changes.push_back(std::move(change));
                       return bytes < maxDataBytes;
                   });
    return changes;
}

ChangeLogSpan PostgresTransaction::changeLogSpan()
{
    ChangeLogSpan span;
    // greatest() covers a log that was trimmed empty. With trimmed_through at 40 and no rows the
    // span is 40 to 40, not 40 to 0; with changes 41 to 45 it is 40 to 45.
    db_.query("SELECT trimmed_through, greatest(trimmed_through, (SELECT coalesce(max(seq), 0)"
              " FROM changes)) FROM change_log",
              {}, [&](const PostgresRow& row) {
                  span = {row.integer(0), row.integer(1)};
              });
    return span;
}

void PostgresTransaction::forEachRelationMember(
    const std::function<void(const std::string&, const std::string&, const std::string&)>& visit)
{
    // Joins both ends back to records because the table holds sequence numbers, while visit gets
    // the owner's id, the key and the member's id. The order keeps the members of one owner and
    // key together.
    db_.queryWhile(
        "SELECT o.id, m.key, r.id FROM relation_members m JOIN records o ON o.seq = m.owner_seq"
        " JOIN records r ON r.seq = m.member_seq ORDER BY m.owner_seq, m.key, m.member_seq",
        {}, [&](const PostgresRow& row) {
            visit(row.text(0), row.text(1), row.text(2));
            return true;
        });
}

void PostgresTransaction::forEachAccount(const std::function<void(const UserAccount&)>& visit)
{
    db_.queryWhile("SELECT user_id, username, password_hash FROM accounts ORDER BY user_id", {},
                   [&](const PostgresRow& row) {
                       visit(UserAccount{row.text(0), row.text(1), row.text(2)});
                       return true;
                   });
}

void PostgresTransaction::forEachFile(const std::function<void(const StoredFile&)>& visit)
{
    db_.queryWhile("SELECT id, name, created_at FROM files ORDER BY id", {},
                   [&](const PostgresRow& row) {
                       // The bytes are left empty, so walking all files does not load their
                       // content; readFile() fetches it in pieces.
                       visit(StoredFile{row.text(0), row.text(1), {}, row.integer(2)});
                       return true;
                   });
}

void PostgresTransaction::forEachEventCount(
    const std::function<void(const std::string&, std::int64_t, std::int64_t)>& visit)
{
    // Passes on the name, hour and count in the form that addEventCount() takes.
    db_.queryWhile("SELECT name, hour, count FROM event_counts ORDER BY name, hour", {},
                   [&](const PostgresRow& row) {
                       visit(row.text(0), row.integer(1), row.integer(2));
                       return true;
                   });
}

void PostgresTransaction::insertRecord(StoredRecord& record)
{
    // The database assigns seq, and it is written back into the caller's record. This has to come
    // before indexKeys(), whose entries refer to the record by seq.
    db_.query("INSERT INTO records (kind, id, created_at, updated_at, data)"
              " VALUES ($1, $2, $3, $4, $5) RETURNING seq",
              {record.kind, record.id, record.createdAt, record.updatedAt, dataJson(record)},
              [&](const PostgresRow& row) { record.seq = row.integer(0); });
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.data) {
        keys.push_back(key);
    }
    indexKeys(record, keys);
    keepChange(StoredChange::Operation::Created, record);
}

// The whole data is rewritten, but only changedKeys get new index entries. A changed key missing
// from that list would keep its old entry, and queries would go on matching the old value.
void PostgresTransaction::updateRecord(const StoredRecord& record,
                                       const std::vector<std::string>& changedKeys)
{
    const auto changed = db_.execute("UPDATE records SET updated_at = $1, data = $2 WHERE seq = $3",
                                     {record.updatedAt, dataJson(record), record.seq});
    if (changed != 1) {
        throw StorageError("record " + record.id + " vanished during an update");
    }
    // Old entries go first, since the primary key allows one per record and key. A key that is no
    // longer in the data loses its entry here and gets no new one from indexKeys().
    for (const std::string& key : changedKeys) {
        db_.execute("DELETE FROM record_values WHERE record_seq = $1 AND key = $2",
                    {record.seq, key});
    }
    indexKeys(record, changedKeys);
    keepChange(StoredChange::Operation::Updated, record);
}

void PostgresTransaction::addRelationMembers(const StoredRecord& owner, const std::string& key,
                                             const std::vector<std::int64_t>& memberSeqs)
{
    // The owner needs its seq, so it must have been inserted or read before. A member that is
    // already there, or is listed twice, is skipped by ON CONFLICT.
    for (const std::int64_t member : memberSeqs) {
        db_.execute("INSERT INTO relation_members (owner_seq, key, member_seq)"
                    " VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                    {owner.seq, key, member});
    }
}

void PostgresTransaction::deleteRecord(const StoredRecord& record)
{
    // The foreign keys cascade: this also removes the index entries, the relation rows where the
    // record is owner or member, and for a user the account and its sessions.
    db_.execute("DELETE FROM records WHERE seq = $1", {record.seq});
    // The log gets the record as the caller passed it, because its row is already gone.
    keepChange(StoredChange::Operation::Deleted, record);
}

void PostgresTransaction::trimChanges(std::int64_t madeBefore, std::int64_t keepAtMost)
{
    // Each bound is read from an index, never from the rows and their records.
    std::int64_t newestDropped = 0;
    std::int64_t trimmedThrough = 0;
    // Two limits apply and the higher one wins: the newest change older than madeBefore, and the
    // newest seq less keepAtMost. If the newest is 100, keepAtMost is 30 and 50 is the last old
    // change, everything up to 70 goes. Rolled back writes leave gaps in the numbers, so fewer
    // than keepAtMost may stay.
    db_.query("SELECT greatest(coalesce((SELECT max(seq) FROM changes WHERE at < $1), 0),"
              " coalesce((SELECT max(seq) FROM changes), 0) - $2), trimmed_through FROM change_log",
              {madeBefore, keepAtMost}, [&](const PostgresRow& row) {
                  newestDropped = row.integer(0);
                  trimmedThrough = row.integer(1);
              });
    // An empty or short log gives 0 here, so the mark never moves backwards.
    if (newestDropped <= trimmedThrough) {
        return;
    }
    // The log is read in sequence order, so it is trimmed as a prefix: an old change kept
    // behind a newer one dropped would only be skipped.
    db_.execute("DELETE FROM changes WHERE seq <= $1", {newestDropped});
    // Moved in the same transaction as the delete, so no reader sees the log shortened with the
    // old mark.
    db_.execute("UPDATE change_log SET trimmed_through = $1", {newestDropped});
}

void PostgresTransaction::keepChange(StoredChange::Operation operation, const StoredRecord& record)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The seq stays 0 until logChanges() draws the real one. The record is copied as it is now, so
    // several changes to one record each log their own state. The time is that of the change, not
    // of the commit, so times need not rise with seq.
    unlogged_.push_back(StoredChange{0, operation, record, static_cast<std::int64_t>(now)});
}

// Concurrent transactions draw numbers from a sequence in one order and commit in another: a
// stream that had sent 6 would never send a 5 that committed after it. So the numbers are
// drawn as the write commits, under one lock that every server's writers share: whoever
// holds it draws the next numbers and commits, and releases it only once its commit is
// visible. A reader that sees a change thus sees every change numbered before it. The lock
// covers only the log's inserts and the commit, and only of writes that changed records.
void PostgresTransaction::logChanges()
{
    // Writes that touched only sessions, files, events or answers take no lock here and wake no
    // listener.
    if (unlogged_.empty()) {
        return;
    }
    // There is no unlock: PostgreSQL holds this lock to the end of the transaction and releases it
    // on commit or rollback.
    db_.exec(std::string("SELECT pg_advisory_xact_lock(") + std::to_string(changeLogLock) + ")");
    // Numbers are drawn in the order the changes were made, so a create comes before a later
    // update of the same record.
    for (const StoredChange& change : unlogged_) {
        db_.execute("INSERT INTO changes (seq, operation, kind, record_id, created_at,"
                    " updated_at, data, at) VALUES (nextval('change_seq'), $1, $2, $3, $4, $5,"
                    " $6, $7)",
                    {static_cast<std::int64_t>(change.operation), change.record.kind,
                     change.record.id, change.record.createdAt, change.record.updatedAt,
                     dataJson(change.record), change.at});
    }
    // PostgreSQL delivers a notification only when the transaction commits, so listeners are not
    // woken for a write that is rolled back.
    db_.exec(std::string("NOTIFY ") + changeChannel);
    unlogged_.clear();
}

void PostgresTransaction::insertAccount(const UserAccount& account)
{
    if (account.username.find('\0') != std::string::npos) {
        throw StorageError("a user name with a NUL byte cannot be stored");
    }
    // user_id refers to records, so the user's record must be inserted first. A name that is
    // already taken fails on the unique constraint.
    db_.execute("INSERT INTO accounts (user_id, username, password_hash) VALUES ($1, $2, $3)",
                {account.userId, account.username, account.passwordHash});
}

void PostgresTransaction::insertSession(const std::string& tokenHash, const std::string& userId,
                                        std::int64_t createdAt)
{
    // $3 is used twice: a new session counts as last used when it was created, so the idle limit
    // has a time to measure from at once.
    db_.execute("INSERT INTO sessions (token_hash, user_id, created_at, last_used_at)"
                " VALUES ($1, $2, $3, $3)",
                {tokenHash, userId, createdAt});
}

void PostgresTransaction::touchSession(const std::string& tokenHash, std::int64_t usedAt)
{
    // A session that has ended meanwhile matches no row, and nothing is reported.
    db_.execute("UPDATE sessions SET last_used_at = $1 WHERE token_hash = $2", {usedAt, tokenHash});
}

void PostgresTransaction::deleteSession(const std::string& tokenHash)
{
    db_.execute("DELETE FROM sessions WHERE token_hash = $1", {tokenHash});
}

void PostgresTransaction::deleteSessionsEnded(std::int64_t createdBefore, std::int64_t usedBefore)
{
    // Either limit alone ends a session. Both comparisons are strict, so a session exactly at a
    // limit stays.
    db_.execute("DELETE FROM sessions WHERE created_at < $1 OR last_used_at < $2",
                {createdBefore, usedBefore});
}

void PostgresTransaction::insertFile(const StoredFile& file)
{
    // The size is taken from the bytes themselves, so fileSize() agrees with what readFile() can
    // return. The listed values are $1 to $4, and the bytes follow as $5.
    db_.executeWithBytes(
        "INSERT INTO files (id, name, size, created_at, bytes) VALUES ($1, $2, $3, $4, $5)",
        {file.id, file.name, static_cast<std::int64_t>(file.bytes.size()), file.createdAt},
        file.bytes);
}

void PostgresTransaction::recordEvent(const std::string& name, std::int64_t at)
{
    constexpr std::int64_t hourMs = 3'600'000;
    // Rounds down to the start of the hour: 7,300,000 becomes 7,200,000. The second modulo makes
    // the remainder positive for times before the epoch, so -1 becomes -3,600,000 and not 0.
    const std::int64_t hour = at - ((at % hourMs) + hourMs) % hourMs;
    // The first event of an hour inserts a row with 1 and later ones add to it, without a separate
    // read.
    db_.execute("INSERT INTO event_counts (name, hour, count) VALUES ($1, $2, 1)"
                " ON CONFLICT (name, hour) DO UPDATE SET count = event_counts.count + 1",
                {name, hour});
}

void PostgresTransaction::addEventCount(const std::string& name, std::int64_t hour,
                                        std::int64_t count)
{
    // Adds to a count that exists and does not replace it. The hour is stored as given, so it must
    // already be the start of an hour, as recordEvent() computes it.
    db_.execute(
        "INSERT INTO event_counts (name, hour, count) VALUES ($1, $2, $3)"
        " ON CONFLICT (name, hour) DO UPDATE SET count = event_counts.count + excluded.count",
        {name, hour, count});
}

void PostgresTransaction::insertAnswer(const std::string& scope, const std::string& key,
                                       const StoredAnswer& answer)
{
    // Without an ON CONFLICT clause a second answer for the same scope and key is an error.
    // Skipping it quietly would let the repeated write commit.
    db_.execute("INSERT INTO idempotency_keys (scope, key, fingerprint, status, body, created_at)"
                " VALUES ($1, $2, $3, $4, $5, $6)",
                {scope, key, answer.fingerprint, static_cast<std::int64_t>(answer.status),
                 answer.body, answer.createdAt});
}

void PostgresTransaction::deleteAnswersMadeBefore(std::int64_t createdBefore)
{
    db_.execute("DELETE FROM idempotency_keys WHERE created_at < $1", {createdBefore});
}

void PostgresTransaction::refuseQueryReadInPointWrite()
{
    // What a query finds can change under a concurrent insert that no row lock would see.
    if (isolation_ == Isolation::PointWrite) {
        // The flag is set before the throw because the write's code may catch the exception.
        // PostgresStorage::writeNow() checks the flag even when that code returns normally, and
        // runs it again as serializable.
        needsSerializable_ = true;
        throw NeedsSerializable();
    }
}

// Reads six columns starting at first, in the order of recordColumns. Text that is not valid JSON
// makes the parse throw.
StoredRecord PostgresTransaction::recordFromRow(const PostgresRow& row, int first)
{
    StoredRecord record{row.integer(first),     row.text(first + 1),    row.text(first + 2),
                        row.integer(first + 3), row.integer(first + 4), {}};
    const std::string text = row.text(first + 5);
    // The length of the JSON text, not of the parsed values, is what the size limits in
    // findRecords() and findChanges() add up.
    record.dataBytes = text.size();
    const auto data = nlohmann::json::parse(text);
    for (const auto& [key, value] : data.items()) {
        record.data.emplace(key, wire::Value::fromJson(value));
    }
    return record;
}

std::string PostgresTransaction::dataJson(const StoredRecord& record)
{
    // Starts as an object so that a record without values is stored as {}; a default json value
    // would be written as null.
    nlohmann::json data = nlohmann::json::object();
    for (const auto& [key, value] : record.data) {
        data[key] = value.toJson();
    }
    return data.dump();
}

void PostgresTransaction::indexKeys(const StoredRecord& record,
                                    const std::vector<std::string>& keys)
{
    // All entries in one statement: one round trip to the server per record, not per key.
    std::string sql =
        "INSERT INTO record_values (record_seq, key, kind, tag, number, bytes) VALUES ";
    std::vector<PostgresParam> params;
    // Adds a value and returns its placeholder, so the first entry uses $1 to $6 and the next $7
    // to $12. The calls joined by + below may run in any order, but each placeholder still names
    // the value added with it.
    const auto bind = [&](PostgresParam param) {
        params.push_back(std::move(param));
        return "$" + std::to_string(params.size());
    };
    bool any = false;
    for (const std::string& key : keys) {
        const auto it = record.data.find(key);
        // A key gets no entry when the record has no value for it, as after an update that removed
        // it, or when its value has no index form.
        const auto entry =
            it == record.data.end() ? std::nullopt : PostgresIndexValue::of(it->second);
        if (!entry) {
            continue;
        }
        sql += any ? ", (" : "(";
        sql += bind(record.seq) + "::bigint, " + bind(key) + ", " + bind(record.kind) + ", " +
               bind(entry->tag) + "::smallint, " + bind(entry->number) + "::numeric, " +
               bind(entry->text) + "::bytea)";
        any = true;
    }
    // With no entries the text would end at VALUES, which is not valid SQL, so nothing is sent.
    if (any) {
        db_.execute(sql, params);
    }
}

} // namespace quillora::server::storage
