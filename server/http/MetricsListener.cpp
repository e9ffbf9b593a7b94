/*
 * Accepts connections one after another and gives each its own MetricsExchange, which reads one
 * request, answers it and shuts the socket down. Nothing owns an exchange but its pending
 * handlers: each captures a shared pointer, and the socket closes when the last is gone. A scrape
 * moves from the connection's strand to the pool to build the text, then back to the strand to
 * write it. The listener's own handlers capture a plain `this`, so it must outlive them.
 */
#include "server/http/MetricsListener.h"

#include "server/http/AcceptorOpener.h"
#include "server/http/Metrics.h"
#include "server/http/WorkerPool.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>

namespace quillora::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// One scrape: a request read within the deadline, the figures, then the connection closed.
class MetricsExchange : public std::enable_shared_from_this<MetricsExchange>
{
public:
    MetricsExchange(tcp::socket socket, const Metrics& metrics, WorkerPool& pool)
        : stream_(std::move(socket)), metrics_(metrics), pool_(pool)
    {}

    void start()
    {
        parser_.header_limit(8 * 1024);
        // A request that announces a body fails the read and is dropped unanswered, as is one
        // whose header exceeds 8 KiB.
        parser_.body_limit(0);
        // Set once and not renewed, so the ten seconds cover reading, gathering and writing
        // together.
        stream_.expires_after(deadline);
        http::async_read(stream_, buffer_, parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (!error) {
                                 self->gather();
                             }
                         });
    }

private:
    static constexpr std::chrono::seconds deadline{10};

    // Off the loop's thread: a figure may wait for the database.
    void gather()
    {
        const auto& request = parser_.get();
        // The target includes the query, so "/metrics?x=1" does not match and gets 404. A refusal
        // is answered at once on the strand, without taking a worker.
        if (request.target() != "/metrics" || request.method() != http::verb::get) {
            answer({});
            return;
        }
        pool_.post([self = shared_from_this()] {
            std::string text = self->metrics_.text();
            // The stream is used only on its strand, so the pool's thread posts the text back
            // instead of writing it itself.
            net::post(self->stream_.get_executor(),
                      [self, text = std::move(text)]() mutable { self->answer(std::move(text)); });
        });
    }

    void answer(std::string figures)
    {
        const auto& request = parser_.get();
        const bool isMetrics = request.target() == "/metrics";
        response_.version(11);
        response_.keep_alive(false);
        response_.set(http::field::server, "quillora-server");
        if (isMetrics && request.method() == http::verb::get) {
            response_.result(http::status::ok);
            response_.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
            response_.body() = std::move(figures);
        } else {
            // POST /metrics gets 405, GET / gets 404.
            response_.result(isMetrics ? http::status::method_not_allowed
                                       : http::status::not_found);
            response_.set(http::field::content_type, "text/plain; charset=utf-8");
            response_.body() = isMetrics ? "GET only\n" : "only /metrics is served here\n";
        }
        // Sets Content-Length from the body, so it must come after the body is filled in.
        response_.prepare_payload();
        http::async_write(stream_, response_,
                          [self = shared_from_this()](beast::error_code, std::size_t) {
                              beast::error_code ignored;
                              self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                          });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    http::request_parser<http::empty_body> parser_;
    http::response<http::string_body> response_;
    const Metrics& metrics_;
    WorkerPool& pool_;
};

} // namespace

MetricsListener::MetricsListener(net::io_context& io, const Metrics& metrics, WorkerPool& pool)
    : io_(io), metrics_(metrics), pool_(pool), acceptor_(io), retryTimer_(io)
{}

void MetricsListener::listen(const std::string& address, std::uint16_t port)
{
    AcceptorOpener::open(acceptor_, address, port, "metrics-listen");
    // Read back from the acceptor: with port 0 the system picks the number.
    port_ = acceptor_.local_endpoint().port();
    accept();
}

void MetricsListener::close()
{
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retryTimer_.cancel();
}

void MetricsListener::accept()
{
    acceptor_.async_accept(
        net::make_strand(io_), [this](boost::system::error_code error, tcp::socket socket) {
            // An accept may succeed just before close() and its handler run after it: is_open()
            // catches that case, and no new accept is armed.
            if (error == net::error::operation_aborted || !acceptor_.is_open()) {
                return;
            }
            if (error) {
                // Out of descriptors, most likely: wait a little rather than spin.
                retryTimer_.expires_after(std::chrono::milliseconds(50));
                retryTimer_.async_wait([this](boost::system::error_code e) {
                    // close() cancels the timer, which ends this wait with an error and so stops
                    // the retries.
                    if (!e) {
                        accept();
                    }
                });
                return;
            }
            std::make_shared<MetricsExchange>(std::move(socket), metrics_, pool_)->start();
            accept();
        });
}

} // namespace quillora::server
