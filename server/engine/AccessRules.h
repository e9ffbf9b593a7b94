#pragma once

#include "server/engine/Caller.h"
#include "server/engine/CallerAccess.h"
#include "server/storage/StorageWriter.h"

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
    // Brings a store the rules served before up to what they keep now; run as the store
    // opens, before any call. Must do nothing on a store that is up to date.
    virtual void upgrade(storage::StorageWriter& /*writer*/) const {}
};

} // namespace quillora::server
