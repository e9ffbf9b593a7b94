#pragma once

#include "server/engine/AccessLimits.h"
#include "server/log/ServerLog.h"
#include "server/rules/ClassroomRules.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillora::server {

struct ServerConfig
{
    std::string listenAddress = "127.0.0.1";
    std::uint16_t port = 0; // 0: an ephemeral port
    // A SQLite file, or a postgresql:// URI ("postgresql:" alone for libpq's PG* variables);
    // either is created with the schema when missing.
    std::filesystem::path databasePath;
    std::string applicationId; // 40 letters and digits
    std::string clientKey;     // 40 letters and digits
    // PEM files; with both the server speaks only HTTPS, with neither only HTTP.
    std::filesystem::path tlsCertificate; // the certificate, then any intermediates
    std::filesystem::path tlsKey;
    std::size_t maxFileBytes = 10 * 1024 * 1024;
    std::size_t maxBodyBytes = 1 * 1024 * 1024; // JSON bodies
    // Answers waiting for their clients to read them, over all connections: past it new
    // downloads and reads are answered 503 until clients read on or leave.
    std::size_t maxAnswerBytes = 256 * 1024 * 1024;
    unsigned threads = 2;                       // HTTP threads
    // Threads for storage work. Storage work waits on the database more than it computes, so
    // a server has more than its cores: a read holds its thread while it runs. A write does not
    // wait for its commit on one, so they do not bound how many writes one disk sync serves.
    // The app's embedded store, with one user, needs very few.
    unsigned storageThreads = 64;
    // PostgreSQL connections this process keeps at most for its reads, and as many writer
    // threads with one each; each is a process of the database's own, so the database's
    // max_connections must hold twice this for every quillora-server. Unused with SQLite.
    std::size_t dbConnections = 16;
    // How long one database call may run or wait for a lock before it fails as timed out
    // (503, nothing changed); well under the 10 s in which a stop must end every call.
    std::chrono::milliseconds dbTimeout{5'000};
    // Reverse proxies (addresses or ADDRESS/BITS) whose X-Forwarded-For names the client
    // that limits are counted by; from anyone else the header is ignored.
    std::vector<std::string> trustedProxies;
    bool logRequests = true;
    // Where GET /metrics is served, apart from the API so that only the operator's
    // monitoring reaches it; empty: nowhere. Port 0: an ephemeral port.
    std::string metricsAddress;
    std::uint16_t metricsPort = 0;
    // Plain lines for a terminal, or JSON lines for a journal or a log shipper.
    ServerLog::Format logFormat = ServerLog::Format::Text;
    // Open connections; beyond it a new one is answered 503 and closed. The server raises
    // its open-file limit to what this needs, or lowers the cap to what the limit allows.
    std::size_t maxConnections = 10000;

    // Deadlines of a connection's stages, each fixed when its stage begins so that no
    // trickle of bytes stretches it: waiting for a request and reading its header; a
    // body or an answer, which gets transferTimeout plus its size at minTransferRate
    // (bytes per second); reading away what a refused client still sends.
    std::chrono::milliseconds idleTimeout{120'000};
    std::chrono::milliseconds transferTimeout{30'000};
    std::size_t minTransferRate = 32 * 1024;
    std::chrono::milliseconds drainTimeout{5'000};

    // The change stream (GET /v1/events). The change log keeps each change for
    // changeLogMaxAge and holds at most changeLogMaxChanges; a stream resuming from before
    // them is told to reload. An idle stream gets a comment every eventKeepAlive, so that
    // proxies keep it open; one that has more than eventBufferBytes unsent is cut off.
    std::chrono::seconds changeLogMaxAge{7 * 24 * 3600};
    std::int64_t changeLogMaxChanges = 1'000'000;
    std::chrono::milliseconds eventKeepAlive{20'000};
    std::size_t eventBufferBytes = 1024 * 1024;

    // Limits on guessing and flooding, and when sessions end.
    AccessLimits limits;
    // Who may read and write what; a school's store always serves the classroom's rules.
    std::shared_ptr<const AccessRules> accessRules = std::make_shared<ClassroomRules>();
};

} // namespace quillora::server
