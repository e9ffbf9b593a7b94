#pragma once

#include "server/storage/RecordQuery.h"
#include "server/storage/StoredFile.h"
#include "server/storage/StoredRecord.h"
#include "server/storage/UserAccount.h"

#include <cstdint>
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
    virtual std::vector<StoredRecord> findRecords(const RecordQuery& query) = 0;
    virtual std::int64_t countRecords(const RecordQuery& query) = 0;
    virtual bool idExists(const std::string& id) = 0;

    virtual std::optional<UserAccount> findAccount(const std::string& username) = 0;
    // The user id of the session whose token hashes to `tokenHash`.
    virtual std::optional<std::string> findSessionUser(const std::string& tokenHash) = 0;

    virtual std::optional<StoredFile> findFile(const std::string& id) = 0;
    virtual bool fileExists(const std::string& id) = 0;
    virtual std::int64_t countEvents(const std::string& name) = 0;
};

} // namespace quillora::server::storage
