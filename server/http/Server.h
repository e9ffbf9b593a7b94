#pragma once

#include "server/ServerConfig.h"
#include "server/engine/Clock.h"

#include <cstdint>
#include <memory>

namespace quillora::server {

// The object store as an HTTP server: binds, serves on background threads, stops.
// The app runs one in-process on an ephemeral loopback port; quillora-server runs one
// from its main().
class Server
{
public:
    // Sessions and limits are measured by `clock`, which must outlive the server.
    explicit Server(ServerConfig config, const Clock& clock = Clock::system());
    ~Server(); // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and serves on background threads; throws std::runtime_error with a clear
    // message on failure (bad settings, an unusable database, a port in use).
    void start();
    // Idempotent; waits for the threads.
    void stop();
    // The bound port (after start).
    std::uint16_t port() const;
    // The port of GET /metrics (after start), when the figures are served; else 0.
    std::uint16_t metricsPort() const;
    // Open GET /v1/events streams (0 when stopped).
    std::size_t eventSubscribers() const;
    // The changes the change log holds now, read from the store (0 when stopped).
    std::int64_t changeLogSize() const;

private:
    class Impl;
    ServerConfig config_;
    const Clock& clock_;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillora::server
