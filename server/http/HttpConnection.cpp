#include "server/http/HttpConnection.h"

#include "server/http/Router.h"
#include "server/http/WorkerPool.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <ctime>

namespace quillora::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

// How long a keep-alive connection may sit idle, or a client may take to send one
// request, before the server closes it.
constexpr auto idleTimeout = std::chrono::seconds(120);
constexpr auto writeTimeout = std::chrono::seconds(30);
constexpr auto drainTimeout = std::chrono::seconds(5);
constexpr std::uint32_t headerLimit = 16 * 1024;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i] == '+' ? ' ' : text[i];
        }
    }
    return decoded;
}

std::map<std::string, std::string> queryParameters(std::string_view query)
{
    std::map<std::string, std::string> parameters;
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (!pair.empty()) {
            parameters[percentDecoded(pair.substr(0, equals))] =
                equals == std::string_view::npos ? "" : percentDecoded(pair.substr(equals + 1));
        }
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return parameters;
}

std::string header(const http::request<http::string_body>& request, const char* name)
{
    const auto it = request.find(name);
    return it == request.end() ? std::string() : std::string(it->value());
}

} // namespace

HttpConnection::HttpConnection(net::ip::tcp::socket socket, ConnectionContext& context)
    : stream_(std::move(socket)), context_(context)
{}

void HttpConnection::start()
{
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
}

void HttpConnection::readHeader()
{
    parser_.emplace();
    parser_->header_limit(headerLimit);
    stream_.expires_after(idleTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                self->onHeader(error);
                            });
}

void HttpConnection::onHeader(beast::error_code error)
{
    started_ = std::chrono::steady_clock::now();
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == net::error::operation_aborted || error == net::error::connection_reset ||
        error == net::error::eof) {
        stream_.socket().close(error);
        return;
    }
    const auto& header = parser_->get();
    method_ = std::string(header.method_string());
    const std::string_view target(header.target().data(), header.target().size());
    path_ = std::string(target.substr(0, target.find('?')));
    if (error == http::error::header_limit) {
        refuse(ApiError(431, "bad_request", "the request's headers are too large"));
        return;
    }
    if (error) {
        refuse(ApiError::badRequest("malformed HTTP request: " + error.message()));
        return;
    }
    // Only uploads may carry the larger file limit; everything else is a JSON body.
    const bool upload = header.method() == http::verb::post && path_ == "/v1/files";
    const std::size_t limit = upload ? context_.maxFileBytes : context_.maxBodyBytes;
    const auto length = parser_->content_length();
    if (length && *length > limit) {
        refuse(ApiError::tooLarge("the body is larger than the limit of " + std::to_string(limit) +
                                  " bytes"));
        return;
    }
    parser_->body_limit(limit);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code e, std::size_t) { self->onBody(e); });
}

void HttpConnection::onBody(beast::error_code error)
{
    if (error == http::error::body_limit) {
        refuse(ApiError::tooLarge("the body is larger than the limit"));
        return;
    }
    if (error) {
        stream_.socket().close(error);
        return;
    }
    dispatch();
}

void HttpConnection::dispatch()
{
    const bool keepAlive = parser_->get().keep_alive();
    stream_.expires_never();
    context_.pool.post([self = shared_from_this(), request = toApiRequest(), keepAlive]() mutable {
        ApiResponse response = self->context_.router.handle(std::move(request));
        net::post(self->stream_.get_executor(),
                  [self, response = std::move(response), keepAlive]() mutable {
                      self->send(std::move(response), keepAlive);
                  });
    });
}

ApiRequest HttpConnection::toApiRequest()
{
    auto& request = parser_->get();
    ApiRequest api;
    api.method = method_;
    api.path = path_;
    const std::string_view target(request.target().data(), request.target().size());
    const std::size_t question = target.find('?');
    if (question != std::string_view::npos) {
        api.query = queryParameters(target.substr(question + 1));
    }
    api.applicationId = header(request, "X-Quillora-Application-Id");
    api.clientKey = header(request, "X-Quillora-Client-Key");
    api.sessionToken = header(request, "X-Quillora-Session-Token");
    api.body = std::move(request.body());
    return api;
}

void HttpConnection::send(ApiResponse response, bool keepAlive)
{
    response_ = {};
    response_.version(11);
    response_.result(response.status);
    response_.set(http::field::server, "quillora-server");
    response_.set(http::field::content_type, response.contentType);
    response_.keep_alive(keepAlive);
    response_.body() = std::move(response.body);
    response_.prepare_payload();
    logRequest(response.status);
    stream_.expires_after(writeTimeout);
    http::async_write(stream_, response_,
                      [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
                          self->onSent(error, keepAlive);
                      });
}

void HttpConnection::onSent(beast::error_code error, bool keepAlive)
{
    if (error) {
        stream_.socket().close(error);
        return;
    }
    if (!keepAlive) {
        stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, error);
        drain();
        return;
    }
    readHeader();
}

void HttpConnection::refuse(const ApiError& error)
{
    send(ApiResponse::error(error), false);
}

void HttpConnection::drain()
{
    stream_.expires_after(drainTimeout);
    stream_.async_read_some(net::buffer(drainBuffer_),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                if (error) {
                                    self->stream_.socket().close(error);
                                    return;
                                }
                                self->drain();
                            });
}

void HttpConnection::logRequest(unsigned status) const
{
    if (!context_.logRequests) {
        return;
    }
    // Method, path, status and time only: never a header, a query string or a body, so
    // no token or password can reach the log.
    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
            .count();
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::fprintf(stderr, "%s %s %s %u %.1fms\n", stamp, method_.c_str(), path_.c_str(), status,
                 elapsed);
}

} // namespace quillora::server
