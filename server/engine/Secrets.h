#pragma once

#include <cstddef>
#include <string>

namespace quillora::server {

// Passwords, session tokens and ids, all from libsodium.
class Secrets
{
public:
    // Random letters and digits (objectIds, file ids).
    static std::string randomId(std::size_t length);
    // 256 random bits as 64 hex digits.
    static std::string newSessionToken();
    // What the store keeps of a token: its SHA-256, so a copy of the database does not
    // hold usable sessions.
    static std::string tokenHash(const std::string& token);
    // Argon2id with libsodium's interactive limits (2 passes, 64 MiB). At most
    // concurrentHashes run at once so that a burst of log-ins cannot exhaust memory.
    static std::string hashPassword(const std::string& password);
    static bool verifyPassword(const std::string& hash, const std::string& password);
    // Spends as long as a real verification, for log-ins with an unknown user name, so
    // that timing does not tell which names exist.
    static void verifyNothing(const std::string& password);
    static bool equalInConstantTime(const std::string& a, const std::string& b);

    static constexpr int concurrentHashes = 2;
};

} // namespace quillora::server
