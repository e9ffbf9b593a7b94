#pragma once

#include "server/engine/AccessLimits.h"
#include "server/engine/AccessRules.h"
#include "server/engine/Accounts.h"
#include "server/engine/Clock.h"
#include "server/engine/Files.h"
#include "server/engine/Idempotency.h"
#include "server/engine/Outcome.h"
#include "server/engine/RateLimiter.h"
#include "server/engine/Records.h"
#include "server/storage/Storage.h"

#include <memory>
#include <string>

namespace quillora::server {

// The object store without HTTP: accounts, records, files and events over one storage.
// Every call may be made from many threads at once. Reads are synchronous; a write is
// queued and its outcome handed on once it is durable, so that no caller's thread waits
// for a disk sync.
class Engine
{
public:
    Engine(std::unique_ptr<storage::Storage> storage, std::shared_ptr<const AccessRules> rules,
           std::size_t maxFileBytes, const AccessLimits& limits = {},
           const Clock& clock = Clock::system());
    // Waits for the writes under way, whose work uses the parts below.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Accounts& accounts() { return accounts_; }
    Records& records() { return records_; }
    Files& files() { return files_; }
    storage::Storage& storage() { return *storage_; }
    const AccessRules& rules() const { return *rules_; }

    // A query, as Records::find runs it; a query for a class by its code that finds none
    // counts against the caller and the caller's address, which are refused with
    // too_many_requests after too many, so that class codes cannot be walked.
    QueryResult find(storage::StorageReader& reader, const Caller& caller,
                     const std::string& clientAddress, const storage::RecordQuery& query,
                     const std::vector<std::string>& include, bool countOnly,
                     const std::string& after = {});

    // Counts an app-opened event; launch options are not kept. Throws
    // too_many_requests when the address has sent too many; `then` learns when the count
    // is durable.
    void recordAppOpened(const std::string& clientAddress, Then<Done> then);

private:
    static bool isClassCodeLookup(const storage::RecordQuery& query, const std::string& after);

    std::unique_ptr<storage::Storage> storage_;
    std::shared_ptr<const AccessRules> rules_;
    const Clock& clock_;
    Idempotency idempotency_;
    Accounts accounts_;
    Records records_;
    Files files_;
    RateLimiter appOpenedPerAddress_;
    RateLimiter classCodeMissesPerAccount_;
    RateLimiter classCodeMissesPerAddress_;
};

} // namespace quillora::server
