#pragma once

#include "server/engine/Accounts.h"
#include "server/engine/Files.h"
#include "server/engine/Records.h"
#include "server/storage/Storage.h"

#include <memory>
#include <string>

namespace quillora::server {

// The object store without HTTP: accounts, records, files and events over one storage.
// Every call is synchronous and may be made from many threads at once.
class Engine
{
public:
    Engine(std::unique_ptr<storage::Storage> storage, std::size_t maxFileBytes);

    Accounts& accounts() { return accounts_; }
    Records& records() { return records_; }
    Files& files() { return files_; }
    storage::Storage& storage() { return *storage_; }

    // Counts an app-opened event; launch options are not kept.
    void recordAppOpened();

private:
    std::unique_ptr<storage::Storage> storage_;
    Accounts accounts_;
    Records records_;
    Files files_;
};

} // namespace quillora::server
