#pragma once

#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"
#include "server/http/ConnectionContext.h"
#include "server/http/ConnectionStream.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>

namespace quillora::server {

// One keep-alive HTTP/1.1 connection, plain or over TLS. Reading and writing are asynchronous on
// the HTTP threads; the call itself runs on a worker pool and its answer comes back to the
// connection's strand. An idle connection holds no thread and little memory. Each stage
// (the TLS handshake, waiting for a request and its header, its body, the answer,
// draining after a refusal) has a deadline fixed when the stage begins.
class HttpConnection : public std::enable_shared_from_this<HttpConnection>
{
public:
    HttpConnection(boost::asio::ip::tcp::socket socket, ConnectionContext& context);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Serves requests until the client leaves (after the TLS handshake, when the server
    // has a certificate); when the server already holds its cap of connections, answers
    // 503 and closes instead.
    void start();

    // Connections answered 503 at one time; beyond, new ones are closed unanswered.
    static constexpr std::size_t maxRefusing = 256;
    // How much of a streamed answer is read into memory at a time.
    static constexpr std::size_t pieceBytes = 256 * 1024;

private:
    using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;
    using Clock = std::chrono::steady_clock;
    struct Streamed;
    struct Events;

    void handshake();
    void serve();
    void readHeader();
    void onHeader(boost::beast::error_code error);
    void readBody(std::size_t expectedBytes);
    void onBody(boost::beast::error_code error);
    void dispatch();
    ApiRequest toApiRequest();
    void send(ApiResponse response, bool keepAlive);
    void sendStreamed(ApiResponse response, bool keepAlive);
    void readNextPiece(bool keepAlive);
    void writePiece(std::optional<std::string> piece, bool keepAlive);
    void onSent(boost::beast::error_code error, bool keepAlive);
    // An event stream: the header, then each piece of text its EventStream is given, as a
    // chunk, until the stream is cut off or the client leaves (which a read waiting all the
    // while notices at once).
    void sendEvents(ApiResponse response);
    void writeEvents();
    void watchClient();
    // Refuses a request that cannot be read (too large, malformed): answers, then
    // reads and drops what the client still sends so that it gets to read the answer.
    void refuse(const ApiError& error);
    void refuseConnection();
    void drain();
    void close();
    bool reserveBody(std::size_t bytes);
    void releaseBody();
    // Counts an answer's body among those waiting to be read, until it is sent.
    void holdAnswer(std::size_t bytes);
    void releaseAnswer();
    static ApiError answersSpent();
    Clock::time_point transferDeadline(std::size_t bytes) const;
    // Logs the answer and counts it in the figures.
    void logRequest(unsigned status) const;

    ConnectionStream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    boost::beast::http::response<boost::beast::http::string_body> response_;
    std::unique_ptr<Streamed> streamed_;
    std::unique_ptr<Events> events_;
    ConnectionContext& context_;
    const boost::asio::ip::address peer_;
    const std::string clientAddress_; // looked up once: it stays for the connection's life
    Clock::time_point started_;
    Clock::time_point deadline_; // of the stage under way
    std::string method_;
    std::string path_;
    std::size_t reservedBodyBytes_ = 0;
    std::size_t heldAnswerBytes_ = 0;
    bool admitted_;
    bool refusing_ = false;
};

} // namespace quillora::server
