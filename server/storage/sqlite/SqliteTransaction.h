/*
 * Declares the reads and writes that SqliteStorage hands to its callers as one object bound to a
 * connection. The lookups and queries return copies, the forEach methods pass rows to a visitor
 * one at a time, and the remaining public methods change the database. The private helpers convert
 * between rows, records and JSON, and keep the value index and the change log in step with the
 * records. The object holds no state besides the connection.
 */
#pragma once

#include "server/storage/StorageWriter.h"

namespace quillora::server::storage {

class SqliteDatabase;
class SqliteRow;

// The storage operations as SQL over one connection, inside a transaction that the
// caller (SqliteStorage) opens and ends.
class SqliteTransaction : public StorageWriter
{
public:
    // Issues no BEGIN; the caller does that before using the object and commits or rolls back
    // afterwards.
    explicit SqliteTransaction(SqliteDatabase& db);

    std::optional<StoredRecord> findRecord(const std::string& kind, const std::string& id) override;
    std::vector<StoredRecord> findRecords(const RecordQuery& query) override;
    std::int64_t countRecords(const RecordQuery& query) override;
    bool idExists(const std::string& id) override;
    std::optional<UserAccount> findAccount(const std::string& username) override;
    std::optional<UserAccount> findAccountByAddress(const std::string& address) override;
    std::optional<StoredSession> findSession(const std::string& tokenHash) override;
    // Empty when there is no such file, whereas readFile throws in that case.
    std::optional<std::int64_t> fileSize(const std::string& id) override;
    std::string readFile(const std::string& id, std::int64_t offset, std::size_t length) override;
    bool fileExists(const std::string& id) override;
    std::int64_t countEvents(const std::string& name) override;
    std::optional<StoredAnswer> findAnswer(const std::string& scope,
                                           const std::string& key) override;
    // after is exclusive, so 0 starts at the oldest change still kept.
    std::vector<StoredChange> findChanges(std::int64_t after, std::size_t limit,
                                          std::size_t maxDataBytes) override;
    ChangeLogSpan changeLogSpan() override;
    void forEachRelationMember(const std::function<void(const std::string&, const std::string&,
                                                        const std::string&)>& visit) override;
    void forEachAccount(const std::function<void(const UserAccount&)>& visit) override;
    void forEachFile(const std::function<void(const StoredFile&)>& visit) override;
    void forEachEventCount(
        const std::function<void(const std::string&, std::int64_t, std::int64_t)>& visit) override;

    // Not const: the new row's seq is written back into the record, and later updates, deletions
    // and relations find the row by it.
    void insertRecord(StoredRecord& record) override;
    void updateRecord(const StoredRecord& record,
                      const std::vector<std::string>& changedKeys) override;
    void addRelationMembers(const StoredRecord& owner, const std::string& key,
                            const std::vector<std::int64_t>& memberSeqs) override;
    // Needs the full record, not just its seq, because its last state goes into the change log.
    void deleteRecord(const StoredRecord& record) override;
    void trimChanges(std::int64_t madeBefore, std::int64_t keepAtMost) override;
    void insertAccount(const UserAccount& account) override;
    void insertSession(const std::string& tokenHash, const std::string& userId,
                       std::int64_t createdAt) override;
    void touchSession(const std::string& tokenHash, std::int64_t usedAt) override;
    void deleteSession(const std::string& tokenHash) override;
    void deleteSessionsEnded(std::int64_t createdBefore, std::int64_t usedBefore) override;
    void insertFile(const StoredFile& file) override;
    // Takes a time in milliseconds and counts one event in its hour; addEventCount takes the hour
    // itself and any count.
    void recordEvent(const std::string& name, std::int64_t at) override;
    void addEventCount(const std::string& name, std::int64_t hour, std::int64_t count) override;
    void insertAnswer(const std::string& scope, const std::string& key,
                      const StoredAnswer& answer) override;
    void deleteAnswersMadeBefore(std::int64_t createdBefore) override;

private:
    static StoredRecord recordFromRow(const SqliteRow& row);
    static void setData(StoredRecord& record, const std::string& text);
    static std::string dataJson(const StoredRecord& record);
    // Unlike the static helpers above, this and logChange write through the connection, so they
    // belong inside a write.
    void indexKey(const StoredRecord& record, const std::string& key);
    void logChange(StoredChange::Operation operation, const StoredRecord& record);

    // Not owned; the connection must outlive this object.
    SqliteDatabase& db_;
};

} // namespace quillora::server::storage
