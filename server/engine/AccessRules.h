#pragma once

#include "server/engine/Batch.h"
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
    // Rules that keep what reads looked up for later calls count the writes that may change
    // it: a read takes the count before its snapshot begins (Caller::readStamp).
    virtual std::uint64_t stamp() const { return 0; }
    // Called once a batch's write has ended, committed or not, before its caller is told.
    virtual void ended(const Batch& /*batch*/) const {}
    // Brings a store the rules served before up to what they keep now; run as the store
    // opens, before any call. Must do nothing on a store that is up to date.
    virtual void upgrade(storage::StorageWriter& /*writer*/) const {}
};

} // namespace quillora::server
