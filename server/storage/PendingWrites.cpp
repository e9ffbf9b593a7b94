#include "server/storage/PendingWrites.h"

#include <cstdio>

namespace quillora::server::storage {

void PendingWrites::begin()
{
    std::lock_guard lock(mutex_);
    ++count_;
}

void PendingWrites::end(const Storage::Committed& committed, std::exception_ptr failure)
{
    try {
        committed(failure);
    } catch (...) {
        // Its message may quote a request's bytes, which have no place in the log.
        std::fprintf(stderr, "a write's continuation failed after the write had ended\n");
    }
    std::lock_guard lock(mutex_);
    if (--count_ == 0) {
        ended_.notify_all();
    }
}

void PendingWrites::waitUntilNone()
{
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return count_ == 0; });
}

} // namespace quillora::server::storage
