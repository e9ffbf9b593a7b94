/*
 * Holds event text between the thread that writes it and the connection that sends it, under one
 * mutex. send() appends and wakes; takePending() swaps the whole buffer out and allows the next
 * wake. Nothing clears cutOff_ or closed_, and once either is set send() adds no more text. The
 * wake and drained callbacks are copied under the lock and run after it is released, so they may
 * call back into the stream.
 */
#include "server/http/EventStream.h"

#include <utility>

namespace quillora::server {

EventStream::EventStream(Caller caller, std::string sessionHash,
                         std::optional<std::int64_t> lastEventId, std::size_t maxPendingBytes)
    : caller_(std::move(caller)), sessionHash_(std::move(sessionHash)), lastEventId_(lastEventId),
      maxPendingBytes_(maxPendingBytes)
{}

bool EventStream::send(std::string_view text)
{
    std::unique_lock lock(mutex_);
    if (cutOff_ || closed_) {
        return false;
    }
    // Full once it holds the bound: one page of a large batch may pass it, but no more
    // goes to a subscriber that has not taken the last.
    if (pending_.size() >= maxPendingBytes_) {
        cutOff_ = true;
        // Swapping with a temporary gives the memory back, which clear() would keep.
        std::string().swap(pending_);
    } else {
        pending_.append(text);
    }
    wakeLocked(lock);
    return !cutOff_;
}

bool EventStream::hasRoom() const
{
    const std::lock_guard lock(mutex_);
    return pending_.size() < maxPendingBytes_ / 2;
}

void EventStream::cutOff()
{
    std::unique_lock lock(mutex_);
    if (cutOff_ || closed_) {
        return;
    }
    cutOff_ = true;
    std::string().swap(pending_);
    wakeLocked(lock);
}

void EventStream::onDrained(std::function<void()> drained)
{
    const std::lock_guard lock(mutex_);
    drained_ = std::move(drained);
}

void EventStream::attach(std::function<void()> wake)
{
    std::unique_lock lock(mutex_);
    wake_ = std::move(wake);
    if (!pending_.empty() || cutOff_) {
        wakeLocked(lock);
    }
}

std::string EventStream::takePending()
{
    std::string taken;
    std::function<void()> drained;
    {
        const std::lock_guard lock(mutex_);
        taken.swap(pending_);
        woken_ = false;
        drained = drained_;
    }
    if (drained) {
        drained();
    }
    return taken;
}

bool EventStream::isCutOff() const
{
    const std::lock_guard lock(mutex_);
    return cutOff_;
}

void EventStream::close()
{
    const std::lock_guard lock(mutex_);
    closed_ = true;
    std::string().swap(pending_);
    wake_ = nullptr;
    drained_ = nullptr;
}

bool EventStream::isClosed() const
{
    const std::lock_guard lock(mutex_);
    return closed_;
}

// One wake covers any number of send() calls, since woken_ stays set until takePending() clears
// it. With no wake_ yet the flag stays clear, so attach() can still fire for text that came
// earlier.
void EventStream::wakeLocked(std::unique_lock<std::mutex>& lock)
{
    if (woken_ || !wake_) {
        return;
    }
    woken_ = true;
    const auto wake = wake_;
    lock.unlock();
    wake();
}

} // namespace quillora::server
