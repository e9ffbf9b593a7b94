#include "server/engine/Accounts.h"

#include "server/engine/ApiError.h"
#include "server/engine/Clock.h"
#include "server/engine/RecordEditor.h"
#include "server/engine/Secrets.h"

namespace quillora::server {

namespace {

constexpr std::size_t maxUsernameBytes = 256;
constexpr std::size_t maxPasswordBytes = 1024;
constexpr std::size_t objectIdLength = 10;

} // namespace

Accounts::Accounts(storage::Storage& storage) : storage_(storage) {}

Accounts::SignedIn Accounts::signUp(const std::string& username, const std::string& password,
                                    const std::map<std::string, wire::Value>& data)
{
    checkCredentialsShape(username, password);
    // Hash before entering the writer: the writer must never wait on Argon2id.
    const std::string passwordHash = Secrets::hashPassword(password);
    SignedIn result;
    storage_.write([&](storage::StorageWriter& writer) {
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
        user.data["username"] = wire::Value(username);
        writer.insertRecord(user);
        editor.storeMembers(user, applied);
        writer.insertAccount({user.id, username, passwordHash});
        result = {user, startSession(writer, user.id)};
    });
    return result;
}

Accounts::SignedIn Accounts::logIn(const std::string& username, const std::string& password)
{
    checkCredentialsShape(username, password);
    std::optional<storage::UserAccount> account;
    storage_.read([&](storage::StorageReader& reader) { account = reader.findAccount(username); });
    if (!account) {
        Secrets::verifyNothing(password);
        throw ApiError::invalidCredentials("wrong user name or password");
    }
    if (!Secrets::verifyPassword(account->passwordHash, password)) {
        throw ApiError::invalidCredentials("wrong user name or password");
    }
    SignedIn result;
    storage_.write([&](storage::StorageWriter& writer) {
        auto user = writer.findRecord("User", account->userId);
        if (!user) {
            throw ApiError::invalidCredentials("wrong user name or password");
        }
        result = {*user, startSession(writer, user->id)};
    });
    return result;
}

void Accounts::logOut(const std::string& sessionToken)
{
    authenticate(sessionToken);
    const std::string hash = Secrets::tokenHash(sessionToken);
    storage_.write([&](storage::StorageWriter& writer) { writer.deleteSession(hash); });
}

Caller Accounts::authenticate(const std::string& sessionToken)
{
    if (sessionToken.empty()) {
        throw ApiError::invalidSession("this call needs a session: sign up or log in first");
    }
    const std::string hash = Secrets::tokenHash(sessionToken);
    std::optional<std::string> userId;
    storage_.read([&](storage::StorageReader& reader) { userId = reader.findSessionUser(hash); });
    if (!userId) {
        throw ApiError::invalidSession("the session token is not valid; log in again");
    }
    return Caller{*userId};
}

storage::StoredRecord Accounts::currentUser(const Caller& caller)
{
    std::optional<storage::StoredRecord> user;
    storage_.read(
        [&](storage::StorageReader& reader) { user = reader.findRecord("User", caller.userId); });
    if (!user) {
        throw ApiError::invalidSession("the session's user no longer exists");
    }
    return *user;
}

void Accounts::checkCredentialsShape(const std::string& username, const std::string& password)
{
    if (username.empty() || username.size() > maxUsernameBytes) {
        throw ApiError::badRequest("\"username\" must be 1 to 256 bytes");
    }
    if (password.empty() || password.size() > maxPasswordBytes) {
        throw ApiError::badRequest("\"password\" must be 1 to 1024 bytes");
    }
}

std::string Accounts::startSession(storage::StorageWriter& writer, const std::string& userId)
{
    std::string token = Secrets::newSessionToken();
    writer.insertSession(Secrets::tokenHash(token), userId, Clock::nowMs());
    return token;
}

} // namespace quillora::server
