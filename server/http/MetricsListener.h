#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <string>

namespace quillora::server {

class Metrics;
class WorkerPool;

// Serves GET /metrics on an address of its own (--metrics-listen), apart from the API, so
// that a firewall or the address alone keeps the figures to the operator's monitoring. One
// request per connection, each with a short deadline; the figures hold no record, account
// or secret, only counts.
class MetricsListener
{
public:
    // The figures are gathered on `pool`: some are read from the database.
    MetricsListener(boost::asio::io_context& io, const Metrics& metrics, WorkerPool& pool);

    // Binds and accepts on the server's loop; throws std::runtime_error when it cannot.
    void listen(const std::string& address, std::uint16_t port);
    void close();
    std::uint16_t port() const { return port_; }

private:
    void accept();

    boost::asio::io_context& io_;
    const Metrics& metrics_;
    WorkerPool& pool_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retryTimer_;
    std::uint16_t port_ = 0;
};

} // namespace quillora::server
