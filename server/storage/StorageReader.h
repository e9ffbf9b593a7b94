#pragma once

#include "server/storage/RecordQuery.h"
#include "server/storage/StoredAnswer.h"
#include "server/storage/StoredChange.h"
#include "server/storage/StoredFile.h"
#include "server/storage/StoredRecord.h"
#include "server/storage/StoredSession.h"
#include "server/storage/UserAccount.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillora::server::storage {

// Reads within one consistent snapshot of the store.
class StorageReader
{
public:
    virtual ~StorageReader() = default;

    virtual std::optional<StoredRecord> findRecord(const std::string& kind,
                                                   const std::string& id) = 0;
    // Says that this read will look the record up, so that a backend across a network may
    // fetch it along with the session, in the same round trip, and answer findRecord() from
    // that. Called before findSession(); a backend may ignore it.
    virtual void expectRecord(const std::string& /*kind*/, const std::string& /*id*/) {}
    // The matches in the query's order, within its limit and after its position; reading
    // stops after the record that reaches the query's maxDataBytes.
    virtual std::vector<StoredRecord> findRecords(const RecordQuery& query) = 0;
    virtual std::int64_t countRecords(const RecordQuery& query) = 0;
    virtual bool idExists(const std::string& id) = 0;

    virtual std::optional<UserAccount> findAccount(const std::string& username) = 0;
    // The account whose user name, an e-mail address, is `address` without regard to ASCII
    // case: the one with the very same text when there is one, else the first by id.
    virtual std::optional<UserAccount> findAccountByAddress(const std::string& address) = 0;
    // The session whose token hashes to `tokenHash`, ended or not.
    virtual std::optional<StoredSession> findSession(const std::string& tokenHash) = 0;

    // Files are read piece by piece, so that a download never holds all of a file.
    virtual std::optional<std::int64_t> fileSize(const std::string& id) = 0;
    // Up to `length` bytes of a stored file from `offset`; fewer at its end.
    virtual std::string readFile(const std::string& id, std::int64_t offset,
                                 std::size_t length) = 0;
    virtual bool fileExists(const std::string& id) = 0;
    // How many events of this name were recorded, over all time.
    virtual std::int64_t countEvents(const std::string& name) = 0;
    // The answer kept under an idempotency key within its scope (a user id, or empty for
    // sign-up), expired or not.
    virtual std::optional<StoredAnswer> findAnswer(const std::string& scope,
                                                   const std::string& key) = 0;

    // The logged changes after sequence number `after`, oldest first, at most `limit`;
    // reading stops after the change whose record reaches `maxDataBytes`.
    virtual std::vector<StoredChange> findChanges(std::int64_t after, std::size_t limit,
                                                  std::size_t maxDataBytes) = 0;
    virtual ChangeLogSpan changeLogSpan() = 0;

    // The whole store apart from its records, for a backup; records are read with an
    // unnarrowed RecordQuery, page by page.
    virtual void forEachRelationMember(
        const std::function<void(const std::string& ownerId, const std::string& key,
                                 const std::string& memberId)>& visit) = 0;
    virtual void forEachAccount(const std::function<void(const UserAccount&)>& visit) = 0;
    // Each file without its bytes, which readFile() gives piece by piece.
    virtual void forEachFile(const std::function<void(const StoredFile&)>& visit) = 0;
    virtual void forEachEventCount(
        const std::function<void(const std::string& name, std::int64_t hour, std::int64_t count)>&
            visit) = 0;
};

} // namespace quillora::server::storage
