#pragma once

#include "server/storage/Storage.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quillora::server::storage {

// The writes a backend has taken and not yet ended, so that it can tell when all of them
// have: a server shutting down must not drop an acknowledgement, nor give one after the
// parts that deliver it are gone.
class PendingWrites
{
public:
    void begin();
    // Tells `committed` how its write ended, then counts the write as ended. What
    // `committed` throws is logged and goes no further: it must not stop a storage thread.
    void end(const Storage::Committed& committed, std::exception_ptr failure);
    void waitUntilNone();

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t count_ = 0;
};

} // namespace quillora::server::storage
