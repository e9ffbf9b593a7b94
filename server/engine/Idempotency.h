#pragma once

#include "server/engine/AccessLimits.h"
#include "server/engine/Clock.h"
#include "server/engine/Outcome.h"
#include "server/engine/WriteReply.h"
#include "server/storage/Storage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace quillora::server {

// Writes that happen once however often they are sent. A write with an idempotency key
// keeps its answer in its own transaction; a repeat of the request finds it there and is
// answered the same, writing nothing, and another request with the key is refused. Only
// writes that succeeded are kept: a refused one changed nothing and may be sent again.
// Kept answers expire after the key lifetime; expired ones are deleted along with a keyed
// write, at most once an hour.
class Idempotency
{
public:
    // A key held while the write it came with runs on this server; let go when destroyed.
    class Claim;

    Idempotency(storage::Storage& storage, const AccessLimits& limits, const Clock& clock);

    // Holds `key` for a write about to run. Another request with the key that is running
    // on this server is waited for, up to the in-progress wait; one still running then is
    // refused with in_progress. Holds nothing without a key.
    std::shared_ptr<Claim> claim(const std::optional<WriteKey>& key);

    // The live answer kept under `key`, if any, as a replay; throws
    // idempotency_key_reused when it answered another request.
    std::optional<WriteAnswer> keptAnswer(storage::StorageReader& reader,
                                          const WriteKey& key) const;

    // How a call whose answer holds a secret (sign-up's session token) answers a repeat:
    // it writes what a fresh answer needs (a new session) and fills in the result.
    template <class T> using Again = std::function<void(storage::StorageWriter&, T&)>;

    // Submits a writing call's work, which fills in a result of type T, and hands
    // reply.then its answer once it is durable. Under a key, the write first looks for the
    // key's kept answer, and replays it instead of running; otherwise it keeps the answer
    // it made. A call with `again` keeps only its status, never its body, and answers a
    // repeat with what `again` makes. `held` is the key's claim when the caller took it
    // before work of its own (a password hash); without one, the key is claimed here. The
    // work may run more than once (a backend tries again after losing a race), each time on
    // a fresh result.
    template <class T, class Work>
    void submit(Work work, WriteReply<T> reply, std::shared_ptr<Claim> held = nullptr,
                Again<T> again = nullptr)
    {
        if (!held) {
            held = claim(reply.key);
        }
        auto answer = std::make_shared<WriteAnswer>();
        storage_.submitWrite(
            [this, answer, key = std::move(reply.key), build = std::move(reply.answer),
             work = std::move(work), again = std::move(again)](storage::StorageWriter& writer) {
                auto kept = key ? replay(writer, *key) : std::nullopt;
                if (kept && !again) {
                    *answer = std::move(*kept);
                    return;
                }
                T result{};
                if (kept) {
                    again(writer, result);
                } else {
                    work(writer, result);
                }
                *answer = build(result);
                answer->replayed = kept.has_value();
                if (key && !kept) {
                    keep(writer, *key, again ? WriteAnswer{answer->status, {}} : *answer);
                }
            },
            [answer, held = std::move(held),
             then = std::move(reply.then)](std::exception_ptr failure) {
                then(failure ? Outcome<WriteAnswer>::failure(failure)
                             : Outcome<WriteAnswer>::success(std::move(*answer)));
            });
    }

private:
    // The replay of `kept`, unless there is none or it has expired.
    std::optional<WriteAnswer> answerOf(const std::optional<storage::StoredAnswer>& kept,
                                        const WriteKey& key, std::int64_t now) const;
    bool hasExpired(const storage::StoredAnswer& kept, std::int64_t now) const;
    // Within a write: keptAnswer(), having first cleared an expired answer out of the key's
    // way.
    std::optional<WriteAnswer> replay(storage::StorageWriter& writer, const WriteKey& key);
    void keep(storage::StorageWriter& writer, const WriteKey& key, const WriteAnswer& answer);
    void release(const std::string& held);

    storage::Storage& storage_;
    const Clock& clock_;
    std::int64_t lifetimeMs_;
    std::chrono::milliseconds inProgressWait_;
    std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string> running_; // scope and key of each write under way here
    // When expired answers were last deleted.
    std::atomic<std::int64_t> lastSweep_;
};

class Idempotency::Claim
{
public:
    Claim(Idempotency& owner, std::string held) : owner_(owner), held_(std::move(held)) {}
    ~Claim() { owner_.release(held_); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

private:
    Idempotency& owner_;
    std::string held_;
};

} // namespace quillora::server
