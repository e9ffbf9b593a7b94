#pragma once

#include "BenchRequest.h"
#include "LoadRunner.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

// Runs one operation over HTTP for a fixed time from N keep-alive connections that a few
// threads drive, each thread waiting on all of its connections at once, as pgbench's -j
// does: the client then costs the shared cores about what pgbench's does.
class HttpLoadRunner
{
public:
    struct Server
    {
        std::uint16_t port = 0;
        std::string applicationId;
        std::string clientKey;
        std::string sessionToken;
    };
    // Makes a connection's next request.
    using NextRequest = std::function<BenchRequest(std::mt19937& random)>;

    static LoadRunner::Result run(const Server& server, unsigned connections, unsigned threads,
                                  std::chrono::milliseconds duration, const NextRequest& next);
};
