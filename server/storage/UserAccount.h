#pragma once

#include <string>

namespace quillora::server::storage {

// The secret half of a user: kept apart from the user's record so that no read of a
// record can ever carry the password hash.
struct UserAccount
{
    std::string userId;
    std::string username;
    std::string passwordHash; // libsodium crypto_pwhash_str output
};

} // namespace quillora::server::storage
