/*
 * Keeps a keyed write from running twice, with two guards. running_, under mutex_, holds the keys
 * of writes under way in this process, and the stored answers cover those that have finished.
 * submit() takes a claim first; inside the transaction replay() looks for a kept answer, and
 * keep() stores a new one beside the work's own changes. The claim travels in the completion
 * callback, so the key stays held while the write is queued and running.
 */
#include "server/engine/Idempotency.h"

#include "server/engine/ApiError.h"

namespace quillora::server {

namespace {

constexpr std::int64_t hourMs = 3'600'000;

} // namespace

// lastSweep_ starts an hour in the past, so that the first keep() sweeps at once unless replay()
// has just done so.
Idempotency::Idempotency(storage::Storage& storage, const AccessLimits& limits, const Clock& clock)
    : storage_(storage), clock_(clock),
      lifetimeMs_(
          std::chrono::duration_cast<std::chrono::milliseconds>(limits.idempotencyKeyLifetime)
              .count()),
      inProgressWait_(limits.inProgressWait), lastSweep_(clock.now() - hourMs)
{}

std::shared_ptr<Idempotency::Claim> Idempotency::claim(const std::optional<WriteKey>& key)
{
    if (!key) {
        return nullptr;
    }
    // A scope is a user id or empty, neither of which holds a NUL.
    std::string held = key->scope + '\0' + key->key;
    std::unique_lock lock(mutex_);
    // The wait gives up the mutex while it sleeps, or release() could not get in. A key that is
    // free already passes without waiting.
    const bool free =
        released_.wait_for(lock, inProgressWait_, [&] { return running_.count(held) == 0; });
    if (!free) {
        throw ApiError::inProgress(
            "a request with this Idempotency-Key is still being written; try again shortly");
    }
    running_.insert(held);
    return std::make_shared<Claim>(*this, std::move(held));
}

void Idempotency::release(const std::string& held)
{
    {
        std::lock_guard lock(mutex_);
        running_.erase(held);
    }
    // Waiters for different keys share this condition variable, so all are woken: waking just one
    // could pick a waiter whose key is still held.
    released_.notify_all();
}

std::optional<WriteAnswer> Idempotency::keptAnswer(storage::StorageReader& reader,
                                                   const WriteKey& key) const
{
    return answerOf(reader.findAnswer(key.scope, key.key), key, clock_.now());
}

std::optional<WriteAnswer> Idempotency::answerOf(const std::optional<storage::StoredAnswer>& kept,
                                                 const WriteKey& key, std::int64_t now) const
{
    // Expiry is tested before the fingerprint, so an expired key may come back with a different
    // request and is not refused.
    if (!kept || hasExpired(*kept, now)) {
        return std::nullopt;
    }
    if (kept->fingerprint != key.fingerprint) {
        throw ApiError::idempotencyKeyReused(
            "this Idempotency-Key was used for another request; make a new key for each write");
    }
    return WriteAnswer{kept->status, kept->body, true};
}

bool Idempotency::hasExpired(const storage::StoredAnswer& kept, std::int64_t now) const
{
    // An answer exactly as old as the lifetime is still live: with a lifetime of 1000, one made at
    // 5000 is replayed at 6000 and expired at 6001.
    return now - kept.createdAt > lifetimeMs_;
}

std::optional<WriteAnswer> Idempotency::replay(storage::StorageWriter& writer, const WriteKey& key)
{
    const auto kept = writer.findAnswer(key.scope, key.key);
    const std::int64_t now = clock_.now();
    if (kept && hasExpired(*kept, now)) {
        // The key is free again: its old answer goes, with every other expired one.
        writer.deleteAnswersMadeBefore(now - lifetimeMs_);
        lastSweep_ = now;
        return std::nullopt;
    }
    return answerOf(kept, key, now);
}

void Idempotency::keep(storage::StorageWriter& writer, const WriteKey& key,
                       const WriteAnswer& answer)
{
    const std::int64_t now = clock_.now();
    std::int64_t lastSweep = lastSweep_.load();
    // Of several writes that find the sweep due together, the exchange lets one through; the
    // others see lastSweep_ changed and go on without sweeping.
    if (now - lastSweep >= hourMs && lastSweep_.compare_exchange_strong(lastSweep, now)) {
        writer.deleteAnswersMadeBefore(now - lifetimeMs_);
    }
    writer.insertAnswer(key.scope, key.key, {key.fingerprint, answer.status, answer.body, now});
}

} // namespace quillora::server
