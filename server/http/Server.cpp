#include "server/http/Server.h"

#include "server/engine/Engine.h"
#include "server/engine/Secrets.h"
#include "server/http/AcceptorOpener.h"
#include "server/http/ChangeFeed.h"
#include "server/http/ConnectionContext.h"
#include "server/http/HttpConnection.h"
#include "server/http/Metrics.h"
#include "server/http/MetricsListener.h"
#include "server/http/ReadFibers.h"
#include "server/http/Router.h"
#include "server/http/Routes.h"
#include "server/http/TrustedProxies.h"
#include "server/http/WorkerPool.h"
#include "server/log/ServerLog.h"
#include "server/storage/StorageFactory.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace quillora::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Descriptors the server needs besides its connections: SQLite's files for the writer and
// each reading connection (one per storage thread at most: they are opened only as
// concurrent reads need them), the connections being refused, and the rest of the process.
std::size_t reservedDescriptors(const ServerConfig& config)
{
    return 3 * (config.storageThreads + 1) + HttpConnection::maxRefusing + 64;
}

// Request bodies held at once: enough for many calls, and at least a few of the largest
// uploads.
std::size_t bufferedBodyBudget(const ServerConfig& config)
{
    return std::max<std::size_t>(256 * 1024 * 1024,
                                 4 * std::max(config.maxFileBytes, config.maxBodyBytes));
}

// Raises the soft open-file limit to what the connection cap needs, as far as the hard
// limit allows; returns the cap that the limit can serve.
std::size_t raiseOpenFileLimit(const ServerConfig& config)
{
    const std::size_t maxConnections = config.maxConnections;
    const std::size_t reserved = reservedDescriptors(config);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return maxConnections;
    }
    const rlim_t wanted = static_cast<rlim_t>(maxConnections + reserved);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) {
        return maxConnections;
    }
    const std::size_t served = limit.rlim_cur > 2 * reserved
                                   ? static_cast<std::size_t>(limit.rlim_cur) - reserved
                                   : static_cast<std::size_t>(limit.rlim_cur) / 2;
    ServerLog::error("quillora-server: the open-file limit (" + std::to_string(limit.rlim_cur) +
                     ") allows " + std::to_string(served) + " connections, not " +
                     std::to_string(maxConnections));
    return served;
}

// glibc serves a large block from the thread's own arena once a block of that size has
// been freed, and an arena keeps what is freed in it: each of the server's many threads
// would keep the largest answers it ever built, hundreds of megabytes that no call uses.
// A fixed threshold keeps large blocks mapped on their own and hands them back when freed.
void handBackLargeBlocks()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
#endif
}

bool isSetting(const std::string& value)
{
    return value.size() == 40 && std::all_of(value.begin(), value.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

void checkConfig(const ServerConfig& config)
{
    if (!isSetting(config.applicationId)) {
        throw std::runtime_error("the application identifier must be 40 letters and digits");
    }
    if (!isSetting(config.clientKey)) {
        throw std::runtime_error("the client key must be 40 letters and digits");
    }
    if (config.databasePath.empty()) {
        throw std::runtime_error("a database path is required");
    }
    if (config.threads == 0) {
        throw std::runtime_error("the server needs at least one HTTP thread");
    }
    if (config.storageThreads == 0) {
        throw std::runtime_error("the server needs at least one storage thread");
    }
    if (config.maxConnections == 0) {
        throw std::runtime_error("the server needs room for at least one connection");
    }
    if (config.maxAnswerBytes < HttpConnection::pieceBytes) {
        throw std::runtime_error("max-answer-bytes must hold at least one piece of a download (" +
                                 std::to_string(HttpConnection::pieceBytes) + " bytes)");
    }
    if (config.tlsCertificate.empty() != config.tlsKey.empty()) {
        throw std::runtime_error("TLS needs both a certificate (tls-cert) and its key (tls-key)");
    }
}

// TLS 1.2 and later with the certificate and key of the settings, or none without them.
std::unique_ptr<net::ssl::context> tlsContextFor(const ServerConfig& config)
{
    if (config.tlsCertificate.empty()) {
        return nullptr;
    }
    auto tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                     net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                     net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
    boost::system::error_code error;
    tls->use_certificate_chain_file(config.tlsCertificate.string(), error);
    if (error) {
        throw std::runtime_error("cannot use the TLS certificate " +
                                 config.tlsCertificate.string() + ": " + error.message());
    }
    // OpenSSL also checks here that the key belongs to the certificate.
    tls->use_private_key_file(config.tlsKey.string(), net::ssl::context::pem, error);
    if (error) {
        throw std::runtime_error("cannot use the TLS key " + config.tlsKey.string() + ": " +
                                 error.message());
    }
    return tls;
}

} // namespace

class Server::Impl
{
public:
    Impl(const ServerConfig& config, const Clock& clock,
         std::unique_ptr<net::ssl::context> tlsContext)
        : tls(std::move(tlsContext)),
          engine(storage::StorageFactory::open(config.databasePath, config.dbConnections,
                                               config.dbTimeout),
                 config.accessRules, config.maxFileBytes, config.limits, clock),
          feed(engine.storage(), engine.rules(), config),
          router(config.applicationId, config.clientKey),
          metrics(config.metricsAddress.empty() ? nullptr : std::make_unique<Metrics>(router)),
          pool(config.storageThreads), hashingPool(Secrets::concurrentHashes),
          readFibers(engine.storage(), pool),
          trustedProxies(config.trustedProxies), context{router,
                                                         pool,
                                                         hashingPool,
                                                         readFibers,
                                                         config,
                                                         tls.get(),
                                                         raiseOpenFileLimit(config),
                                                         ByteBudget(bufferedBodyBudget(config)),
                                                         ByteBudget(config.maxAnswerBytes),
                                                         trustedProxies,
                                                         metrics.get()},
          acceptor(io), retryTimer(io), work(net::make_work_guard(io))
    {
        Routes::registerAll(router, engine, feed);
        if (metrics) {
            addGauges();
            metricsListener = std::make_unique<MetricsListener>(io, *metrics, pool);
        }
    }

    void addGauges()
    {
        const auto figure = [](auto value) { return static_cast<double>(value); };
        metrics->addGauge("quillora_http_connections_open", "HTTP connections open now.",
                          [this, figure] { return figure(context.connections.load()); });
        metrics->addGauge("quillora_http_request_body_bytes_held",
                          "Bytes of request bodies held until their calls have run.",
                          [this, figure] { return figure(context.bodies.held()); });
        metrics->addGauge("quillora_http_answer_bytes_held",
                          "Bytes of answers waiting for their clients to read them.",
                          [this, figure] { return figure(context.answers.held()); });
        metrics->addGauge("quillora_db_read_connections_in_use",
                          "Reading database connections that a read holds now.",
                          [this, figure] { return figure(engine.storage().usage().readsInUse); });
        metrics->addGauge("quillora_db_reads_waiting",
                          "Reads waiting for a reading database connection to be free.",
                          [this, figure] { return figure(engine.storage().usage().readsWaiting); });
        metrics->addGauge(
            "quillora_db_writes_pending", "Writes queued or committing now.",
            [this, figure] { return figure(engine.storage().usage().writesPending); });
        metrics->addGauge("quillora_event_streams_open", "Event streams open now.",
                          [this, figure] { return figure(feed.subscriberCount()); });
        metrics->addGauge("quillora_change_log_events",
                          "Changes the change log holds, as of the scrape before.",
                          [this] { return changeLogSizeSoon(); });
    }

    // The change log's size from the last read of it, starting the next: a scrape never
    // waits for the database, and no read for the figures takes a connection a call awaits.
    double changeLogSizeSoon()
    {
        if (!engine.storage().usage().readWouldWait && !readingChangeLog.exchange(true)) {
            pool.post([this] {
                try {
                    changeLogEvents = static_cast<double>(changeLogSize());
                } catch (...) {
                    changeLogEvents = std::numeric_limits<double>::quiet_NaN();
                }
                readingChangeLog = false;
            });
        }
        return changeLogEvents;
    }

    std::int64_t changeLogSize()
    {
        storage::ChangeLogSpan span;
        engine.storage().read(
            [&](storage::StorageReader& reader) { span = reader.changeLogSpan(); });
        return span.head - span.trimmedThrough;
    }

    void listen(const ServerConfig& config)
    {
        AcceptorOpener::open(acceptor, config.listenAddress, config.port, "listen");
        port = acceptor.local_endpoint().port();
        if (metricsListener) {
            metricsListener->listen(config.metricsAddress, config.metricsPort);
        }
        accept();
        for (unsigned i = 0; i < config.threads; ++i) {
            threads.emplace_back([this] { io.run(); });
        }
    }

    void stop()
    {
        net::post(io, [this] {
            boost::system::error_code ignored;
            acceptor.close(ignored);
            retryTimer.cancel();
            if (metricsListener) {
                metricsListener->close();
            }
        });
        work.reset();
        io.stop();
        for (auto& thread : threads) {
            thread.join();
        }
        threads.clear();
        feed.stop();
        // No call waits on the database any longer: the ones running are cancelled, and
        // those still queued fail at once.
        engine.storage().cancelCalls();
        // Reads waiting on the stopped loop end with an error, so that none is left half-run.
        readFibers.endWaits();
        readFibers.forgetSockets();
        // Calls in progress finish against a live engine; their answers go nowhere. Queued
        // log-ins have not begun and need not: each would hash for nothing. The writes
        // they queued end while the router their answers go through is still there.
        hashingPool.stopNow();
        pool.stop();
        engine.storage().finishWrites();
    }

    void accept()
    {
        acceptor.async_accept(
            net::make_strand(io), [this](boost::system::error_code error, tcp::socket socket) {
                if (error == net::error::operation_aborted || !acceptor.is_open()) {
                    return;
                }
                if (error) {
                    // Out of descriptors, most likely: wait a little rather than spin.
                    retryTimer.expires_after(std::chrono::milliseconds(50));
                    retryTimer.async_wait([this](boost::system::error_code e) {
                        if (!e) {
                            accept();
                        }
                    });
                    return;
                }
                std::make_shared<HttpConnection>(std::move(socket), context)->start();
                accept();
            });
    }

    std::unique_ptr<net::ssl::context> tls;
    Engine engine;
    ChangeFeed feed;
    Router router;
    std::unique_ptr<Metrics> metrics;
    WorkerPool pool;
    WorkerPool hashingPool;
    ReadFibers readFibers; // before the loop: a wait left in it refers to its fiber
    TrustedProxies trustedProxies;
    ConnectionContext context;
    net::io_context io;
    tcp::acceptor acceptor;
    net::steady_timer retryTimer;
    net::executor_work_guard<net::io_context::executor_type> work;
    std::unique_ptr<MetricsListener> metricsListener;
    std::atomic<double> changeLogEvents = std::numeric_limits<double>::quiet_NaN();
    std::atomic<bool> readingChangeLog = false;
    std::vector<std::thread> threads;
    std::uint16_t port = 0;
};

Server::Server(ServerConfig config, const Clock& clock) : config_(std::move(config)), clock_(clock)
{}

Server::~Server()
{
    stop();
}

void Server::start()
{
    if (impl_) {
        throw std::runtime_error("the server is already running");
    }
    checkConfig(config_);
    handBackLargeBlocks();
    ServerLog::setFormat(config_.logFormat);
    auto tls = tlsContextFor(config_);
    std::unique_ptr<Impl> impl;
    try {
        impl = std::make_unique<Impl>(config_, clock_, std::move(tls));
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("cannot open the store: ") + error.what());
    }
    impl->listen(config_);
    impl_ = std::move(impl);
}

void Server::stop()
{
    if (impl_) {
        impl_->stop();
        impl_.reset();
    }
}

std::uint16_t Server::port() const
{
    return impl_ ? impl_->port : 0;
}

std::uint16_t Server::metricsPort() const
{
    return impl_ && impl_->metricsListener ? impl_->metricsListener->port() : 0;
}

std::size_t Server::eventSubscribers() const
{
    return impl_ ? impl_->feed.subscriberCount() : 0;
}

std::int64_t Server::changeLogSize() const
{
    return impl_ ? impl_->changeLogSize() : 0;
}

} // namespace quillora::server
