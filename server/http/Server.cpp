#include "server/http/Server.h"

#include "server/engine/Engine.h"
#include "server/engine/Secrets.h"
#include "server/http/ChangeFeed.h"
#include "server/http/ConnectionContext.h"
#include "server/http/HttpConnection.h"
#include "server/http/ReadFibers.h"
#include "server/http/Router.h"
#include "server/http/Routes.h"
#include "server/http/TrustedProxies.h"
#include "server/http/WorkerPool.h"
#include "server/storage/StorageFactory.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace quillora::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Storage work waits on the database more than it computes, so the pool is larger than
// the core count: a read holds its worker while it runs. A write does not wait for its
// commit on a worker, so the pool does not bound how many writes one disk sync serves.
// Idle workers cost only their stacks; reading connections are opened only as concurrent
// reads need them.
constexpr unsigned storageThreads = 64;

// Descriptors the server needs besides its connections: SQLite's files for the writer and
// each reading connection, the connections being refused, and the rest of the process.
constexpr std::size_t reservedDescriptors =
    3 * (storageThreads + 1) + HttpConnection::maxRefusing + 64;

// Request bodies held at once: enough for many calls, and at least a few of the largest
// uploads.
std::size_t bufferedBodyBudget(const ServerConfig& config)
{
    return std::max<std::size_t>(256 * 1024 * 1024,
                                 4 * std::max(config.maxFileBytes, config.maxBodyBytes));
}

// Raises the soft open-file limit to what the connection cap needs, as far as the hard
// limit allows; returns the cap that the limit can serve.
std::size_t raiseOpenFileLimit(std::size_t maxConnections)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return maxConnections;
    }
    const rlim_t wanted = static_cast<rlim_t>(maxConnections + reservedDescriptors);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) {
        return maxConnections;
    }
    const std::size_t served = limit.rlim_cur > 2 * reservedDescriptors
                                   ? static_cast<std::size_t>(limit.rlim_cur) - reservedDescriptors
                                   : static_cast<std::size_t>(limit.rlim_cur) / 2;
    std::fprintf(stderr,
                 "quillora-server: the open-file limit (%llu) allows %zu connections, not %zu\n",
                 static_cast<unsigned long long>(limit.rlim_cur), served, maxConnections);
    return served;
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
    if (config.maxConnections == 0) {
        throw std::runtime_error("the server needs room for at least one connection");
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
          router(config.applicationId, config.clientKey), pool(storageThreads),
          hashingPool(Secrets::concurrentHashes), readFibers(engine.storage(), pool),
          trustedProxies(config.trustedProxies), context{router,
                                                         pool,
                                                         hashingPool,
                                                         readFibers,
                                                         config,
                                                         tls.get(),
                                                         raiseOpenFileLimit(config.maxConnections),
                                                         bufferedBodyBudget(config),
                                                         trustedProxies},
          acceptor(io), retryTimer(io), work(net::make_work_guard(io))
    {
        Routes::registerAll(router, engine, feed);
    }

    void listen(const ServerConfig& config)
    {
        boost::system::error_code error;
        const auto address = net::ip::make_address(config.listenAddress, error);
        if (error) {
            throw std::runtime_error("\"" + config.listenAddress + "\" is not an IP address");
        }
        const tcp::endpoint endpoint(address, config.port);
        acceptor.open(endpoint.protocol(), error);
        if (!error) {
            acceptor.set_option(net::socket_base::reuse_address(true), error);
        }
        if (!error) {
            acceptor.bind(endpoint, error);
        }
        if (!error) {
            acceptor.listen(net::socket_base::max_listen_connections, error);
        }
        if (error) {
            throw std::runtime_error("cannot listen on " + config.listenAddress + ":" +
                                     std::to_string(config.port) + ": " + error.message());
        }
        port = acceptor.local_endpoint().port();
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
    WorkerPool pool;
    WorkerPool hashingPool;
    ReadFibers readFibers; // before the loop: a wait left in it refers to its fiber
    TrustedProxies trustedProxies;
    ConnectionContext context;
    net::io_context io;
    tcp::acceptor acceptor;
    net::steady_timer retryTimer;
    net::executor_work_guard<net::io_context::executor_type> work;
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

std::size_t Server::eventSubscribers() const
{
    return impl_ ? impl_->feed.subscriberCount() : 0;
}

std::int64_t Server::changeLogSize() const
{
    if (!impl_) {
        return 0;
    }
    storage::ChangeLogSpan span;
    impl_->engine.storage().read(
        [&](storage::StorageReader& reader) { span = reader.changeLogSpan(); });
    return span.head - span.trimmedThrough;
}

} // namespace quillora::server
