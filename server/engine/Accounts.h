#pragma once

#include "server/engine/AccessLimits.h"
#include "server/engine/AccessRules.h"
#include "server/engine/Caller.h"
#include "server/engine/Clock.h"
#include "server/engine/Idempotency.h"
#include "server/engine/Outcome.h"
#include "server/engine/RateLimiter.h"
#include "server/storage/Storage.h"
#include "wire/Value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace quillora::server {

// Sign-up, log-in, log-out and the session check every other call starts with. Guessing
// passwords and signing up in bulk are limited per account and per client address; a
// session ends when left idle too long or when it reaches its lifetime.
class Accounts
{
public:
    struct SignedIn
    {
        storage::StoredRecord user;
        std::string sessionToken;
    };

    Accounts(storage::Storage& storage, const AccessRules& rules, const AccessLimits& limits,
             const Clock& clock, Idempotency& idempotency);

    // Sign-up, log-in and log-out refuse at once (they throw) what needs no write, queue
    // the write and return; `then` learns the outcome once it is durable. Sign-up and
    // log-in throw too_many_requests, changing nothing, once the client has used up its
    // sign-ups or failed log-ins. A repeat of a sign-up under its idempotency key is
    // answered from the kept answer before any of that: it costs no hash and no sign-up.
    void signUp(const std::string& username, const std::string& password,
                std::map<std::string, wire::Value> data, const std::string& clientAddress,
                WriteReply<SignedIn> reply);
    void logIn(const std::string& username, const std::string& password,
               const std::string& clientAddress, Then<SignedIn> then);
    void logOut(const std::string& sessionToken, Then<Done> then);
    // Throws invalid_session unless the token belongs to a live session; an ended one is
    // deleted on the way.
    Caller authenticate(const std::string& sessionToken);
    // Checks the session as authenticate() does, within one read of the store that then runs
    // `work` for its caller: the session and all that `work` reads come from one snapshot,
    // and a call that reads costs the database one transaction, not two. What the session
    // needs written (its last use, or the deletion of an ended one) is written after the read,
    // whether `work` succeeded or not. A call that reads one record names it in `record`,
    // for the storage to fetch along with the session.
    void readAs(const std::string& sessionToken,
                const std::function<void(const Caller&, storage::StorageReader&)>& work,
                const std::optional<wire::Reference>& record = std::nullopt);
    // The caller's own User record, within a read.
    static storage::StoredRecord currentUser(storage::StorageReader& reader, const Caller& caller);

private:
    static void checkCredentialsShape(const std::string& username, const std::string& password);
    void refuseWhileGuessing(const std::string& username, const std::string& clientAddress);
    [[noreturn]] void failLogIn(const std::string& username, const std::string& clientAddress);
    bool hasEnded(const storage::StoredSession& session, std::int64_t now) const;
    // Writes what the session found by a read needs: throws invalid_session, deleting an ended
    // one, unless it is live; touches a live one whose last use is out of date.
    void keepUp(const std::string& tokenHash, const std::optional<storage::StoredSession>& session,
                std::int64_t now);
    std::string startSession(storage::StorageWriter& writer, const std::string& userId);

    storage::Storage& storage_;
    const AccessRules& rules_;
    const Clock& clock_;
    Idempotency& idempotency_;
    std::int64_t idleLimitMs_;
    std::int64_t lifetimeMs_;
    // A session's last use is written only when it is this much out of date, so that
    // every call does not cost a write.
    std::int64_t touchIntervalMs_;
    RateLimiter failuresPerAccount_;
    RateLimiter failuresPerAddress_;
    RateLimiter slowedAddresses_;
    RateLimiter signUpsPerAddress_;
    // When ended sessions were last deleted; it is done along with a new session, at
    // most once an hour, so that they never pile up.
    std::atomic<std::int64_t> lastSweep_;
};

} // namespace quillora::server
