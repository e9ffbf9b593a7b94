#pragma once

#include "server/engine/Caller.h"
#include "server/engine/CallerAccess.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::server {

// One subscriber of GET /v1/events, between the ChangeFeed that writes its events and the
// connection that sends them. The feed appends text from its own thread; the connection
// takes it on its strand. What is waiting to be sent is bounded: a subscriber that does not
// read is cut off once it would pass the bound, and resumes with Last-Event-ID. An idle
// subscriber holds no buffer at all.
class EventStream
{
public:
    EventStream(Caller caller, std::string sessionHash, std::optional<std::int64_t> lastEventId,
                std::size_t maxPendingBytes);
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    const Caller& caller() const { return caller_; }
    // The hash of the session the stream was opened with, which must stay live.
    const std::string& sessionHash() const { return sessionHash_; }
    // The event id the subscriber resumes after; none: it starts at the log's head.
    std::optional<std::int64_t> lastEventId() const { return lastEventId_; }

    // The feed's side. Appends `text` and wakes the connection; when the pending text has
    // reached the bound already, it is dropped and the stream is cut off. False once cut
    // off or closed.
    bool send(std::string_view text);
    // Whether the feed may send a page of replay now: less than half the bound is waiting.
    bool hasRoom() const;
    // Ends the stream as if cut off: its session has ended.
    void cutOff();
    // Called once the connection has taken the pending text, from its strand; the feed
    // sets it to learn that a replay it held back may go on.
    void onDrained(std::function<void()> drained);

    // The connection's side. `wake` is called, from any thread, when there is text to send
    // or the stream was cut off; at once if there is some already.
    void attach(std::function<void()> wake);
    // The text waiting to be sent, which it leaves empty.
    std::string takePending();
    bool isCutOff() const;
    // The connection has gone: the feed forgets the stream at its next round.
    void close();
    bool isClosed() const;

    // The feed's own bookkeeping, touched only on its thread: the last event id sent or
    // skipped, whether the replay is over, when anything was last sent, and the caller's
    // rights as last looked up (none until the first event is judged).
    std::int64_t position = 0;
    bool isLive = false;
    std::chrono::steady_clock::time_point lastSentAt;
    std::unique_ptr<CallerAccess> access;

private:
    void wakeLocked(std::unique_lock<std::mutex>& lock);

    const Caller caller_;
    const std::string sessionHash_;
    const std::optional<std::int64_t> lastEventId_;
    const std::size_t maxPendingBytes_;
    mutable std::mutex mutex_;
    std::string pending_;
    std::function<void()> wake_;
    std::function<void()> drained_;
    bool woken_ = false; // a wake is under way and has not been answered by takePending()
    bool cutOff_ = false;
    bool closed_ = false;
};

} // namespace quillora::server
