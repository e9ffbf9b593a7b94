/*
 * Signs users up, logs them in and out, and runs reads on behalf of a session token. Shape checks,
 * rate limits and password hashing come before the write that starts a session, and that write's
 * outcome goes to the caller's reply. A call with a token does its session check and its work in
 * one read; afterwards the session's last use is recorded when due, or an ended session is
 * deleted. The rate counters and the time of the last sweep are members, shared by the calls on
 * one object.
 */
#include "server/engine/Accounts.h"

#include "server/engine/ApiError.h"
#include "server/engine/Clock.h"
#include "server/engine/DeferredWrite.h"
#include "server/engine/RecordEditor.h"
#include "server/engine/Secrets.h"

#include <algorithm>
#include <chrono>

namespace quillora::server {

namespace {

// Both limits are repeated as numbers in the messages of checkCredentialsShape, so change them
// together.
constexpr std::size_t maxUsernameBytes = 256;
constexpr std::size_t maxPasswordBytes = 1024;
constexpr std::size_t objectIdLength = 10;
constexpr std::int64_t hourMs = 3'600'000;

// Thirty days come to 2,592,000,000 ms, more than 32 bits hold, hence the 64-bit result.
std::int64_t milliseconds(std::chrono::seconds duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// The key that counts one account's failures from one address.
std::string accountAt(const std::string& username, const std::string& clientAddress)
{
    // The address goes first because a user name may itself hold a newline; with a newline-free
    // address, the first newline ends the address and two different pairs cannot share a key.
    return clientAddress + '\n' + username;
}

} // namespace

// touchIntervalMs_ is computed from idleLimitMs_, so the class must declare idleLimitMs_ first.
// The default idle limit of 30 days gives an interval of one hour, while a limit of 60 s gives 6
// s. lastSweep_ starts an hour back so that the first session started can sweep at once.
Accounts::Accounts(storage::Storage& storage, const AccessRules& rules, const AccessLimits& limits,
                   const Clock& clock, Idempotency& idempotency)
    : storage_(storage), rules_(rules), clock_(clock), idempotency_(idempotency),
      idleLimitMs_(milliseconds(limits.sessionIdleLimit)),
      lifetimeMs_(milliseconds(limits.sessionLifetime)),
      touchIntervalMs_(std::min(hourMs, idleLimitMs_ / 10)),
      failuresPerAccount_(limits.logInFailuresPerAccount, clock),
      failuresPerAddress_(limits.logInFailuresPerAddress, clock),
      slowedAddresses_(limits.logInPaceWhenSlowed, clock),
      signUpsPerAddress_(limits.signUpsPerAddress, clock), lastSweep_(clock.now() - hourMs)
{}

void Accounts::signUp(const std::string& username, const std::string& password,
                      std::map<std::string, wire::Value> data, const std::string& clientAddress,
                      WriteReply<SignedIn> reply)
{
    checkCredentialsShape(username, password);
    auto claim = idempotency_.claim(reply.key);
    // A forecast that spares a repeat the sign-up limit and the hashing. The write decides again,
    // since the kept answer may expire in between.
    bool repeat = false;
    if (reply.key) {
        storage_.read([&](storage::StorageReader& reader) {
            repeat = idempotency_.keptAnswer(reader, *reply.key).has_value();
        });
    }
    std::string passwordHash;
    if (!repeat) {
        // Taken before hashing, so that a refused sign-up costs no Argon2id run. A wait of 0 means
        // go on.
        if (const std::int64_t wait = signUpsPerAddress_.take(clientAddress)) {
            throw ApiError::tooManyRequests("too many sign-ups from this address; try again later",
                                            wait);
        }
        // Hash before entering the writer: the writer must never wait on Argon2id.
        passwordHash = Secrets::hashPassword(password);
    }
    idempotency_.submit<SignedIn>(
        [this, username, passwordHash, data = std::move(data)](storage::StorageWriter& writer,
                                                               SignedIn& result) {
            // An empty hash marks a request that was taken for a repeat and so skipped hashing; no
            // account may be made from it.
            if (passwordHash.empty()) {
                // The kept answer this repeat was read to have expired since.
                throw ApiError::inProgress("the sign-up's first answer has just expired; "
                                           "try again");
            }
            // Looked up in the same write that inserts the account, so that no other sign-up can
            // take the name between check and insert.
            if (writer.findAccount(username)) {
                throw ApiError::usernameTaken("the user name \"" + username + "\" is taken");
            }
            storage::StoredRecord user;
            user.kind = "User";
            do {
                user.id = Secrets::randomId(objectIdLength);
            } while (writer.idExists(user.id));
            user.createdAt = user.updatedAt = Clock::nowMs();
            RecordEditor editor(writer);
            const auto applied = editor.apply(user, RecordChanges{data, {}, {}});
            // Set after the client's changes are applied, so the checked name wins over any
            // "username" among them.
            user.data["username"] = wire::Value(username);
            writer.insertRecord(user);
            editor.storeMembers(user, applied);
            writer.insertAccount({user.id, username, passwordHash});
            result = {user, startSession(writer, user.id)};
        },
        std::move(reply), std::move(claim),
        // The store keeps no session token, so a repeat is the same user with a new session:
        // the first answer's token never reached the app.
        [this, username](storage::StorageWriter& writer, SignedIn& result) {
            const auto account = writer.findAccount(username);
            auto user = account ? writer.findRecord("User", account->userId) : std::nullopt;
            if (!user) {
                throw ApiError::internal("the account this sign-up made is gone");
            }
            result = {*user, startSession(writer, user->id)};
        });
}

void Accounts::logIn(const std::string& username, const std::string& password,
                     const std::string& clientAddress, Then<SignedIn> then)
{
    checkCredentialsShape(username, password);
    refuseWhileGuessing(username, clientAddress);
    std::optional<storage::UserAccount> account;
    storage_.read([&](storage::StorageReader& reader) { account = reader.findAccount(username); });
    if (!account) {
        Secrets::verifyNothing(password);
        // failLogIn always throws, so account holds a value from here on.
        failLogIn(username, clientAddress);
    }
    if (!Secrets::verifyPassword(account->passwordHash, password)) {
        failLogIn(username, clientAddress);
    }
    DeferredWrite::submit<SignedIn>(
        storage_,
        [this, userId = account->userId](storage::StorageWriter& writer, SignedIn& result) {
            // The password was checked outside this write, so the user may have gone since; the
            // answer is then the same as for a wrong password.
            auto user = writer.findRecord("User", userId);
            if (!user) {
                throw ApiError::invalidCredentials("wrong user name or password");
            }
            result = {*user, startSession(writer, user->id)};
        },
        std::move(then));
}

void Accounts::logOut(const std::string& sessionToken, Then<Done> then)
{
    // Throws for a missing, unknown or ended token, so only a live session gets as far as the
    // delete.
    authenticate(sessionToken);
    DeferredWrite::submit<Done>(
        storage_,
        [hash = Secrets::tokenHash(sessionToken)](storage::StorageWriter& writer, Done&) {
            writer.deleteSession(hash);
        },
        std::move(then));
}

// Never returns an empty Caller: when the work is skipped because the session is missing or ended,
// keepUp throws inside readAs.
Caller Accounts::authenticate(const std::string& sessionToken)
{
    Caller caller;
    readAs(sessionToken, [&](const Caller& found, storage::StorageReader&) { caller = found; });
    return caller;
}

void Accounts::readAs(const std::string& sessionToken,
                      const std::function<void(const Caller&, storage::StorageReader&)>& work,
                      const std::optional<wire::Reference>& record)
{
    if (sessionToken.empty()) {
        throw ApiError::invalidSession("this call needs a session: sign up or log in first");
    }
    const std::string hash = Secrets::tokenHash(sessionToken);
    // Kept outside the read because keepUp needs them once it is over; its writes are not made
    // inside the read.
    std::optional<storage::StoredSession> session;
    std::int64_t now = 0;
    bool worked = false;
    // Taken before the read's snapshot begins: see Caller::readStamp.
    const std::uint64_t stamp = rules_.stamp();
    try {
        storage_.read([&](storage::StorageReader& reader) {
            if (record) {
                reader.expectRecord(record->kind, record->id);
            }
            session = reader.findSession(hash);
            // Read once and used again by keepUp. With a second clock reading, a session right at
            // its limit could have its work done and then be refused as ended.
            now = clock_.now();
            if (session && !hasEnded(*session, now)) {
                // Set before the work runs, so that a throw from the work still counts as use.
                worked = true;
                work(Caller{session->userId, stamp}, reader);
            }
        });
    } catch (...) {
        // The session was used even though the call failed: its last use is written all the
        // same, as it was when the check had a read of its own.
        if (worked) {
            // Only once the work has begun: a read that fails earlier may leave session empty, and
            // keepUp would then report an invalid token in place of the real error.
            keepUp(hash, session, now);
        }
        throw;
    }
    keepUp(hash, session, now);
}

storage::StoredRecord Accounts::currentUser(storage::StorageReader& reader, const Caller& caller)
{
    auto user = reader.findRecord("User", caller.userId);
    if (!user) {
        throw ApiError::invalidSession("the session's user no longer exists");
    }
    return std::move(*user);
}

void Accounts::checkCredentialsShape(const std::string& username, const std::string& password)
{
    // Sizes count bytes, not characters: a name of two-byte UTF-8 letters may have at most 128 of
    // them.
    if (username.empty() || username.size() > maxUsernameBytes) {
        throw ApiError::badRequest("\"username\" must be 1 to 256 bytes");
    }
    // An e-mail address holds no NUL, and not every database can store one in a key.
    if (username.find('\0') != std::string::npos) {
        throw ApiError::badRequest("\"username\" cannot hold a NUL character");
    }
    if (password.empty() || password.size() > maxPasswordBytes) {
        throw ApiError::badRequest("\"password\" must be 1 to 1024 bytes");
    }
}

void Accounts::refuseWhileGuessing(const std::string& username, const std::string& clientAddress)
{
    // Checked before the password is, so that a refused guess learns nothing.
    if (const std::int64_t wait = failuresPerAccount_.waitMs(accountAt(username, clientAddress))) {
        throw ApiError::tooManyRequests(
            "too many failed log-ins for this account from here; try again later", wait);
    }
    // Only an address over its failure limit draws on the slower pace. By default that lets one
    // attempt through every two seconds, right or wrong.
    if (failuresPerAddress_.waitMs(clientAddress) > 0) {
        if (const std::int64_t wait = slowedAddresses_.take(clientAddress)) {
            throw ApiError::tooManyRequests(
                "too many failed log-ins from this address; try again in a moment", wait);
        }
    }
}

void Accounts::failLogIn(const std::string& username, const std::string& clientAddress)
{
    // A user name that does not exist counts too: the answer must not tell them apart.
    failuresPerAccount_.count(accountAt(username, clientAddress));
    // Each failure raises both counts, so 300 wrong guesses spread over 300 names reach the
    // default address limit although each account has just one.
    failuresPerAddress_.count(clientAddress);
    throw ApiError::invalidCredentials("wrong user name or password");
}

// A session exactly at a limit is still live. lastUsedAt can lag behind the real last use by
// almost a touch interval: if a use 59 minutes after the recorded one goes unwritten, the session
// ends 59 minutes short of the idle limit after that use.
bool Accounts::hasEnded(const storage::StoredSession& session, std::int64_t now) const
{
    return now - session.createdAt > lifetimeMs_ || now - session.lastUsedAt > idleLimitMs_;
}

void Accounts::keepUp(const std::string& tokenHash,
                      const std::optional<storage::StoredSession>& session, std::int64_t now)
{
    if (!session) {
        throw ApiError::invalidSession("the session token is not valid; log in again");
    }
    // These two writes are waited for, so that the next call sees them; each comes at most
    // once per session and touch interval, never with every call.
    if (hasEnded(*session, now)) {
        // Removes an ended session when its token is next presented; those whose tokens never come
        // back are left to the sweep in startSession.
        storage_.write([&](storage::StorageWriter& writer) { writer.deleteSession(tokenHash); });
        throw ApiError::invalidSession("the session has ended; log in again");
    }
    if (now - session->lastUsedAt >= touchIntervalMs_) {
        storage_.write(
            [&](storage::StorageWriter& writer) { writer.touchSession(tokenHash, now); });
    }
}

// Runs inside the caller's write, so that a new account and its first session are stored together.
std::string Accounts::startSession(storage::StorageWriter& writer, const std::string& userId)
{
    const std::int64_t now = clock_.now();
    std::int64_t lastSweep = lastSweep_.load();
    // When several threads find the sweep due, the exchange lets one through and the others go on
    // without sweeping.
    if (now - lastSweep >= hourMs && lastSweep_.compare_exchange_strong(lastSweep, now)) {
        // The cutoffs are hasEnded's two limits turned into points in time, lifetime first and
        // idle limit second.
        writer.deleteSessionsEnded(now - lifetimeMs_, now - idleLimitMs_);
    }
    std::string token = Secrets::newSessionToken();
    // Only the hash is stored, so the returned token is the one copy; readAs hashes what a client
    // presents to find the session.
    writer.insertSession(Secrets::tokenHash(token), userId, now);
    return token;
}

} // namespace quillora::server
