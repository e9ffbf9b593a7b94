#pragma once

#include "server/storage/StorageWriter.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace quillora::server::storage {

class PostgresConnection;
class PostgresRow;

// The storage operations as SQL over one connection, inside a transaction that the
// caller (PostgresStorage) opens and ends.
class PostgresTransaction : public StorageWriter
{
public:
    enum class Isolation
    {
        // A read: one REPEATABLE READ snapshot.
        Snapshot,
        // A write under REPEATABLE READ that reads single rows only: each record it reads is
        // locked against deletion (FOR KEY SHARE), a row changed since its snapshot fails it
        // as a conflict, and a key taken meanwhile fails its insert. That is as safe as
        // SERIALIZABLE for such writes, without SERIALIZABLE's false conflicts between
        // inserts that share an index page.
        PointWrite,
        // A write under SERIALIZABLE, for writes that read by query (a batch's checks).
        Serializable
    };

    // Thrown at the first query read of a PointWrite, which must run again as Serializable.
    class NeedsSerializable : public std::exception
    {
    public:
        const char* what() const noexcept override { return "a query read in a point write"; }
    };

    PostgresTransaction(PostgresConnection& db, Isolation isolation);
    // Whether a query read was refused, even if the caller's code caught what that threw.
    bool needsSerializable() const { return needsSerializable_; }
    // Appends the changes of this write to the change log and wakes the servers that listen;
    // the last thing before the commit (see the definition for why).
    void logChanges();

    // The lock that numbers changes in commit order, and the channel that wakes listeners.
    static constexpr std::int64_t changeLogLock = 7426012;
    static constexpr const char* changeChannel = "quillora_changes";

    std::optional<StoredRecord> findRecord(const std::string& kind, const std::string& id) override;
    void expectRecord(const std::string& kind, const std::string& id) override;
    std::vector<StoredRecord> findRecords(const RecordQuery& query) override;
    std::int64_t countRecords(const RecordQuery& query) override;
    bool idExists(const std::string& id) override;
    std::optional<UserAccount> findAccount(const std::string& username) override;
    std::optional<UserAccount> findAccountByAddress(const std::string& address) override;
    std::optional<StoredSession> findSession(const std::string& tokenHash) override;
    std::optional<std::int64_t> fileSize(const std::string& id) override;
    std::string readFile(const std::string& id, std::int64_t offset, std::size_t length) override;
    bool fileExists(const std::string& id) override;
    std::int64_t countEvents(const std::string& name) override;
    std::optional<StoredAnswer> findAnswer(const std::string& scope,
                                           const std::string& key) override;
    std::vector<StoredChange> findChanges(std::int64_t after, std::size_t limit,
                                          std::size_t maxDataBytes) override;
    ChangeLogSpan changeLogSpan() override;
    void forEachRelationMember(const std::function<void(const std::string&, const std::string&,
                                                        const std::string&)>& visit) override;
    void forEachAccount(const std::function<void(const UserAccount&)>& visit) override;
    void forEachFile(const std::function<void(const StoredFile&)>& visit) override;
    void forEachEventCount(
        const std::function<void(const std::string&, std::int64_t, std::int64_t)>& visit) override;

    void insertRecord(StoredRecord& record) override;
    void updateRecord(const StoredRecord& record,
                      const std::vector<std::string>& changedKeys) override;
    void addRelationMembers(const StoredRecord& owner, const std::string& key,
                            const std::vector<std::int64_t>& memberSeqs) override;
    void deleteRecord(const StoredRecord& record) override;
    void trimChanges(std::int64_t madeBefore, std::int64_t keepAtMost) override;
    void insertAccount(const UserAccount& account) override;
    void insertSession(const std::string& tokenHash, const std::string& userId,
                       std::int64_t createdAt) override;
    void touchSession(const std::string& tokenHash, std::int64_t usedAt) override;
    void deleteSession(const std::string& tokenHash) override;
    void deleteSessionsEnded(std::int64_t createdBefore, std::int64_t usedBefore) override;
    void insertFile(const StoredFile& file) override;
    void recordEvent(const std::string& name, std::int64_t at) override;
    void addEventCount(const std::string& name, std::int64_t hour, std::int64_t count) override;
    void insertAnswer(const std::string& scope, const std::string& key,
                      const StoredAnswer& answer) override;
    void deleteAnswersMadeBefore(std::int64_t createdBefore) override;

private:
    // A record looked up ahead of its findRecord(), found or not.
    struct Fetched
    {
        std::string kind;
        std::string id;
        std::optional<StoredRecord> record;
    };

    // The session and the expected record in one statement.
    std::optional<StoredSession> findSessionWithRecord(const std::string& tokenHash);
    // The record's columns (recordColumns) start at `first`.
    static StoredRecord recordFromRow(const PostgresRow& row, int first = 0);
    static std::string dataJson(const StoredRecord& record);
    // Writes the index entries of `keys` (those the record holds an indexable value for).
    void indexKeys(const StoredRecord& record, const std::vector<std::string>& keys);
    void refuseQueryReadInPointWrite();
    void keepChange(StoredChange::Operation operation, const StoredRecord& record);

    PostgresConnection& db_;
    Isolation isolation_;
    bool needsSerializable_ = false;
    std::optional<Fetched> expected_; // with no record yet
    std::optional<Fetched> fetched_;
    std::vector<StoredChange> unlogged_; // this write's changes, logged as it commits
};

} // namespace quillora::server::storage
