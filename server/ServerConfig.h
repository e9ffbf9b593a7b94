#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillora::server {

struct ServerConfig
{
    std::string listenAddress = "127.0.0.1";
    std::uint16_t port = 0;             // 0: an ephemeral port
    std::filesystem::path databasePath; // SQLite file, created with the schema when missing
    std::string applicationId;          // 40 letters and digits
    std::string clientKey;              // 40 letters and digits
    std::size_t maxFileBytes = 10 * 1024 * 1024;
    std::size_t maxBodyBytes = 1 * 1024 * 1024; // JSON bodies
    unsigned threads = 2;                       // HTTP threads
    bool logRequests = true;
};

} // namespace quillora::server
