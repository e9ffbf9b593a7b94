#pragma once

#include "server/engine/Caller.h"
#include "server/storage/Storage.h"
#include "wire/FileReference.h"

#include <cstddef>
#include <string>

namespace quillora::server {

// Stored files: bytes under a name, reached by the reference an upload returns.
class Files
{
public:
    Files(storage::Storage& storage, std::size_t maxFileBytes);

    wire::FileReference upload(const Caller& caller, const std::string& name, std::string bytes);
    storage::StoredFile download(const Caller& caller, const std::string& id);

private:
    storage::Storage& storage_;
    std::size_t maxFileBytes_;
};

} // namespace quillora::server
