#pragma once

#include "server/engine/AccessRules.h"
#include "server/engine/Caller.h"
#include "server/engine/Idempotency.h"
#include "server/engine/Outcome.h"
#include "server/storage/Storage.h"
#include "wire/FileReference.h"

#include <cstddef>
#include <string>

namespace quillora::server {

// Stored files: bytes under a name, reached by the reference an upload returns, and read
// only by whom the access rules let read them.
class Files
{
public:
    Files(storage::Storage& storage, const AccessRules& rules, Idempotency& idempotency,
          std::size_t maxFileBytes);

    // Refuses a bad name or size at once (throws), queues the write and returns; the reply
    // learns the answer made of the stored file's reference once it is durable.
    void upload(const Caller& caller, const std::string& name, std::string bytes,
                WriteReply<wire::FileReference> reply);
    // The size of a stored file, within a read; not_found when there is none. Its bytes are
    // read piece by piece with read(), so that a download never holds all of a large file.
    std::size_t size(storage::StorageReader& reader, const Caller& caller,
                     const std::string& id) const;
    std::string read(const std::string& id, std::size_t offset, std::size_t length);

private:
    storage::Storage& storage_;
    const AccessRules& rules_;
    Idempotency& idempotency_;
    std::size_t maxFileBytes_;
};

} // namespace quillora::server
