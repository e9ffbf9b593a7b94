/*
 * Builds a blocking write on top of the backend's queued one, and wraps commit callbacks so that
 * the change listener hears of a successful commit first.
 */
#include "server/storage/Storage.h"

#include "server/storage/ReadWait.h"

#include <future>

namespace quillora::server::storage {

void Storage::write(const Work& work)
{
    // Waiting for a commit would hold a thread that serves others.
    if (ReadWait* wait = ReadWait::current()) {
        wait->moveToBlockingThread();
    }
    std::promise<void> done;
    auto ended = done.get_future();
    submitWrite(work, [&done](std::exception_ptr failure) {
        if (failure) {
            done.set_exception(failure);
        } else {
            done.set_value();
        }
    });
    // Rethrows the write's failure on the caller's thread. Waiting here also keeps `done` alive
    // while the callback refers to it.
    ended.get();
}

void Storage::setChangeListener(std::function<void()> changed)
{
    const std::lock_guard lock(listenerMutex_);
    changed_ = std::move(changed);
}

Storage::Committed Storage::announcing(Committed committed)
{
    return [this, committed = std::move(committed)](std::exception_ptr failure) {
        if (!failure) {
            tellChanged();
        }
        committed(failure);
    };
}

void Storage::tellChanged()
{
    // The listener runs under this lock, so it must not call setChangeListener(): the mutex is not
    // recursive.
    const std::lock_guard lock(listenerMutex_);
    if (changed_) {
        changed_();
    }
}

} // namespace quillora::server::storage
