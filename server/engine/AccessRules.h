#pragma once

#include "server/engine/Caller.h"
#include "server/engine/CallerAccess.h"
#include "server/storage/StorageReader.h"

#include <memory>

namespace quillora::server {

// Who may read and write what. The store's mechanics serve any rules; quillora-server
// and the app's embedded store serve ClassroomRules.
class AccessRules
{
public:
    virtual ~AccessRules() = default;

    // The caller's rights over what `reader` sees; the result must not outlive it.
    virtual std::unique_ptr<CallerAccess> forCaller(const Caller& caller,
                                                    storage::StorageReader& reader) const = 0;
};

} // namespace quillora::server
