#pragma once

#include "server/engine/Caller.h"
#include "server/storage/Storage.h"
#include "wire/Value.h"

#include <map>
#include <string>

namespace quillora::server {

// Sign-up, log-in, log-out and the session check every other call starts with.
class Accounts
{
public:
    struct SignedIn
    {
        storage::StoredRecord user;
        std::string sessionToken;
    };

    explicit Accounts(storage::Storage& storage);

    SignedIn signUp(const std::string& username, const std::string& password,
                    const std::map<std::string, wire::Value>& data);
    SignedIn logIn(const std::string& username, const std::string& password);
    void logOut(const std::string& sessionToken);
    // Throws invalid_session unless the token belongs to a live session.
    Caller authenticate(const std::string& sessionToken);
    storage::StoredRecord currentUser(const Caller& caller);

private:
    static void checkCredentialsShape(const std::string& username, const std::string& password);
    std::string startSession(storage::StorageWriter& writer, const std::string& userId);

    storage::Storage& storage_;
};

} // namespace quillora::server
