/*
 * A blocking HTTP/1.1 client for tests that keeps one connection open across requests. A request
 * is either built from its parts or sent as bytes exactly as given, and in both cases the answer
 * comes back through the same read. That read closes the socket when the answer does not keep the
 * connection alive. Only request opens a new connection after that; send and raw need one that is
 * still open.
 */
#include "HttpTestClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

nlohmann::json HttpTestClient::Response::json() const
{
    // With exceptions turned off, a body that is not JSON gives a discarded value, which callers
    // can test for.
    return nlohmann::json::parse(body, nullptr, false);
}

HttpTestClient::HttpTestClient(std::uint16_t port, std::string sourceAddress)
    : port_(port), sourceAddress_(std::move(sourceAddress)), stream_(io_)
{
    connect();
}

void HttpTestClient::connect()
{
    stream_.expires_after(std::chrono::seconds(30));
    auto& socket = stream_.socket();
    // Opened by hand because the source address must be bound before connecting. Port 0 lets the
    // system choose a free one.
    socket.open(net::ip::tcp::v4());
    socket.bind(net::ip::tcp::endpoint(net::ip::make_address(sourceAddress_), 0));
    stream_.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
}

bool HttpTestClient::isOpen() const
{
    // Tells the state of this side only: a close by the server shows after a read has dealt with
    // it.
    return stream_.socket().is_open();
}

HttpTestClient::Response HttpTestClient::request(const std::string& method,
                                                 const std::string& target, const std::string& body,
                                                 const std::map<std::string, std::string>& headers)
{
    if (!stream_.socket().is_open()) {
        connect();
    }
    const auto message = makeRequest(method, target, body, headers);
    stream_.expires_after(std::chrono::seconds(30));
    http::write(stream_, message);
    return read();
}

http::request<http::string_body>
HttpTestClient::makeRequest(const std::string& method, const std::string& target,
                            const std::string& body,
                            const std::map<std::string, std::string>& headers)
{
    // 11 stands for HTTP/1.1. string_to_verb knows only Beast's own list of methods, so a
    // malformed one has to go through raw.
    http::request<http::string_body> request(http::string_to_verb(method), target, 11);
    request.set(http::field::host, "127.0.0.1");
    request.keep_alive(true);
    for (const auto& [name, value] : headers) {
        request.set(name, value);
    }
    if (!body.empty()) {
        request.set(http::field::content_type, "application/json");
    }
    request.body() = body;
    // Derives the length header from the body, so it must follow the assignment above.
    request.prepare_payload();
    return request;
}

HttpTestClient::Response
HttpTestClient::toResponse(const http::response<http::string_body>& message)
{
    Response response;
    response.status = message.result_int();
    response.body = message.body();
    response.keepAlive = message.keep_alive();
    for (const auto& field : message) {
        // A header that occurs twice keeps its last value.
        response.headers[std::string(field.name_string())] = std::string(field.value());
    }
    return response;
}

HttpTestClient::Response HttpTestClient::raw(const std::string& bytes)
{
    send(bytes);
    return read();
}

void HttpTestClient::send(const std::string& bytes)
{
    stream_.expires_after(std::chrono::seconds(30));
    net::write(stream_, net::buffer(bytes));
}

HttpTestClient::Response HttpTestClient::read()
{
    // The buffer lives for one call, so bytes received beyond this answer are dropped; read each
    // answer before prompting the next.
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Beast's default limit for responses is lower; 64 MiB leaves room for large downloads.
    parser.body_limit(64 * 1024 * 1024);
    stream_.expires_after(std::chrono::seconds(30));
    http::read(stream_, buffer, parser);
    Response response = toResponse(parser.get());
    if (!response.keepAlive) {
        // The server may have closed first, so errors from shutting down do not matter.
        beast::error_code ignored;
        stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }
    return response;
}
