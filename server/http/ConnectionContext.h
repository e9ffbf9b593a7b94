#pragma once

#include <cstddef>

namespace quillora::server {

class Router;
class WorkerPool;

// What every connection of one server shares; owned by the server, outlives them all.
struct ConnectionContext
{
    const Router& router;
    WorkerPool& pool;
    std::size_t maxBodyBytes;
    std::size_t maxFileBytes;
    bool logRequests;
};

} // namespace quillora::server
