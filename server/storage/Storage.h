#pragma once

#include "server/storage/StorageReader.h"
#include "server/storage/StorageWriter.h"

#include <functional>

namespace quillora::server::storage {

// The store's persistence, behind which each backend keeps its own SQL dialect.
// Both calls run `work` to completion before returning and may be called from many
// threads at once; an exception thrown by `work` comes back out of the call.
class Storage
{
public:
    virtual ~Storage() = default;

    // Runs `work` over one consistent snapshot.
    virtual void read(const std::function<void(StorageReader&)>& work) = 0;
    // Runs `work` atomically and returns once its writes are durable. If `work` throws,
    // or the commit fails, nothing of it is kept and the exception is rethrown.
    virtual void write(const std::function<void(StorageWriter&)>& work) = 0;
};

} // namespace quillora::server::storage
