#pragma once

#include "server/ServerConfig.h"
#include "server/engine/AccessRules.h"
#include "server/http/CurrentReader.h"
#include "server/http/EventStream.h"
#include "server/storage/Storage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quillora::server {

// The change log as server-sent events, to every subscriber through the read rules. One
// thread reads what the log gained since its last round, once for all subscribers, and
// judges each change for each subscriber within that read, so that who may read what is as
// the store holds it when the event is sent. A subscriber's rights (its classes, its children)
// are looked up once and kept until a change may alter them (CallerAccess::keepsThrough), so
// that a change of a class's task costs no database read per subscriber; the text of a change
// is made once and shared by every subscriber who sees all of it. A resuming subscriber is replayed
// from the log page by page, only as fast as it takes them, then joins the live ones. Rounds start
// when a write commits, when another server's does (where the storage tells), and once a second
// besides; the last also sends keep-alive comments and trims the log.
class ChangeFeed
{
public:
    ChangeFeed(storage::Storage& storage, const AccessRules& rules, const ServerConfig& config);
    ~ChangeFeed(); // stops
    ChangeFeed(const ChangeFeed&) = delete;
    ChangeFeed& operator=(const ChangeFeed&) = delete;

    // A new subscriber by the session whose token hashes to `sessionHash`, resuming after
    // `lastEventId` or starting at the head. Its stream ends soon after the session does.
    std::shared_ptr<EventStream> subscribe(const Caller& caller, const std::string& sessionHash,
                                           std::optional<std::int64_t> lastEventId);
    // Starts a round soon; from any thread, quick.
    void wake();
    // Ends the rounds and lets go of every stream; idempotent.
    void stop();

    std::size_t subscriberCount() const { return subscriberCount_.load(); }
    // The newest event id sent to live subscribers.
    std::int64_t head() const { return head_.load(); }

    // Changes read at once, for live subscribers and for each replay.
    static constexpr std::size_t pageSize = 256;
    static constexpr std::size_t pageBytes = 1024 * 1024;
    // Sessions checked each round (a second): 10,000 streams take under a minute.
    static constexpr std::size_t sessionsPerRound = 256;

private:
    using Changes = std::vector<storage::StoredChange>;
    // The text of each change as a subscriber who sees all of the record sees it.
    using TextCache = std::unordered_map<std::int64_t, std::string>;

    void run();
    void round();
    void admit();
    void start(EventStream& stream);
    void fanOut();
    void replay(EventStream& stream);
    void tick(std::chrono::steady_clock::time_point now);
    void trim();
    // Ends the streams of sessions that have ended (a log-out), some each round.
    void checkSessions();
    // Sends `stream` what it may read of `changes`, which it has not had yet, within the
    // read that current_ stands for.
    void deliver(EventStream& stream, const Changes& changes, TextCache& cache);
    void goLive(EventStream& stream);
    static void sendTo(EventStream& stream, const std::string& text);
    static std::string eventText(const storage::StoredChange& change,
                                 const storage::StoredRecord& shown);

    storage::Storage& storage_;
    const AccessRules& rules_;
    // What each subscriber's rights look up goes through it, to the read of the round.
    CurrentReader current_;
    const ServerConfig& config_;

    std::mutex mutex_;
    std::condition_variable woken_;
    bool wakeWanted_ = false;
    bool stopping_ = false;
    std::vector<std::shared_ptr<EventStream>> joining_;

    // The feed thread's own.
    std::vector<std::shared_ptr<EventStream>> streams_;
    std::chrono::steady_clock::time_point lastKeepAlive_;
    std::chrono::steady_clock::time_point lastTrim_;
    std::size_t nextSessionCheck_ = 0; // where in streams_ the next check goes on

    std::atomic<std::int64_t> head_ = 0;
    std::atomic<std::size_t> subscriberCount_ = 0;
    std::thread thread_;
};

} // namespace quillora::server
