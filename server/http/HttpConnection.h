#pragma once

#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"
#include "server/http/ConnectionContext.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>

namespace quillora::server {

// One keep-alive HTTP/1.1 connection. Reading and writing are asynchronous on the
// HTTP threads; the call itself runs on the worker pool and its answer comes back to
// the connection's strand. An idle connection holds no thread.
class HttpConnection : public std::enable_shared_from_this<HttpConnection>
{
public:
    HttpConnection(boost::asio::ip::tcp::socket socket, ConnectionContext& context);

    void start();

private:
    using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

    void readHeader();
    void onHeader(boost::beast::error_code error);
    void onBody(boost::beast::error_code error);
    void dispatch();
    ApiRequest toApiRequest();
    void send(ApiResponse response, bool keepAlive);
    void onSent(boost::beast::error_code error, bool keepAlive);
    // Refuses a request that cannot be read (too large, malformed): answers, then
    // reads and drops what the client still sends so that it gets to read the answer.
    void refuse(const ApiError& error);
    void drain();
    void logRequest(unsigned status) const;

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    boost::beast::http::response<boost::beast::http::string_body> response_;
    ConnectionContext& context_;
    std::chrono::steady_clock::time_point started_;
    std::string method_;
    std::string path_;
    std::array<char, 8192> drainBuffer_{};
};

} // namespace quillora::server
