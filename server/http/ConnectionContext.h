#pragma once

#include "server/ServerConfig.h"
#include "server/http/ByteBudget.h"

#include <atomic>
#include <cstddef>

namespace boost::asio::ssl {
class context;
}

namespace quillora::server {

class Metrics;
class ReadFibers;
class TrustedProxies;
class Router;
class WorkerPool;

// What every connection of one server shares; owned by the server, outlives them all.
struct ConnectionContext
{
    const Router& router;
    WorkerPool& pool;        // every call but those that hash a password
    WorkerPool& hashingPool; // sign-up and log-in
    ReadFibers& readFibers;  // reads that wait for the database on the event loop
    const ServerConfig& config;
    boost::asio::ssl::context* tls; // the certificate and key; null: plain HTTP
    std::size_t maxConnections;     // the setting, or less when the open-file limit is lower
    // Request bodies are held whole until their call has run; together they may not
    // pass this, so that many large uploads at once cannot exhaust memory.
    ByteBudget bodies;
    // Answers being sent, held until their clients have read them: a download holds one
    // piece, any other answer its body. Past it, downloads and reads are answered 503,
    // so that clients that stall cannot make the server's memory grow without end.
    ByteBudget answers;
    const TrustedProxies& trustedProxies;
    Metrics* metrics; // null unless the figures are served

    std::atomic<std::size_t> connections = 0;
    std::atomic<std::size_t> refusing = 0; // connections being answered 503
};

} // namespace quillora::server
