/*
 * Carries one client connection from an optional TLS handshake through reading a request, running
 * it elsewhere and writing its answer. The steps form a chain of callbacks: readHeader(),
 * onHeader(), perhaps readBody(), dispatch(), send() and onSent(), which starts over at
 * readHeader() or drains the socket before closing. An answer goes out whole, piece by piece, or
 * as an open event stream. Handlers keep the connection alive through shared_from_this(), so it is
 * destroyed once no callback or call holds it. Counters in the shared context bound connections,
 * request bodies and unread answers; what this connection took from them goes back by its
 * destructor at the latest.
 */
#include "server/http/HttpConnection.h"

#include "server/http/EventStream.h"
#include "server/http/LogText.h"
#include "server/http/Metrics.h"
#include "server/http/ReadFibers.h"
#include "server/http/Router.h"
#include "server/http/TrustedProxies.h"
#include "server/http/WorkerPool.h"
#include "server/log/ServerLog.h"

#include <algorithm>
#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <utility>

namespace quillora::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

constexpr std::uint32_t headerLimit = 16 * 1024;
constexpr std::size_t drainPieceBytes = 8 * 1024;
constexpr std::string_view continueLine = "HTTP/1.1 100 Continue\r\n\r\n";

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

// Each input character is decoded once: "a%20b+c" gives "a b c", and "%2B" gives 2 * 16 + 11 = 43,
// a plus sign that is not turned into a space afterwards. A percent sign without two hex digits
// after it, as in "100%", stays as it is.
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

// The address that limits count a client by. An IPv6 client counts by its /64 network:
// one household or school gets a whole one and could otherwise pick a fresh address
// for each try.
std::string limitKeyOf(net::ip::address address)
{
    // An IPv4 client that reaches an IPv6 socket shows up as a mapped address. Without this step
    // all such clients would share one /64 key, as their first eight bytes are the same.
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    }
    if (address.is_v4()) {
        return address.to_string();
    }
    auto bytes = address.to_v6().to_bytes();
    // Bytes 8 to 15 are the lower 64 bits; clearing them leaves the network part.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return net::ip::address_v6(bytes).to_string() + "/64";
}

// A socket whose peer is already gone gives the unspecified address, which the constructor turns
// into an empty clientAddress_.
net::ip::address peerOf(const net::ip::tcp::socket& socket)
{
    boost::system::error_code error;
    const auto address = socket.remote_endpoint(error).address();
    return error ? net::ip::address() : address;
}

// "a=1&b&a=2" gives a = "2" and b = "": a repeated name keeps its last value, and a name without
// an equals sign gets an empty one. Names and values are decoded after the split, so an encoded
// "&" or "=" stays part of its text.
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
        // The last pair has no "&" after it, so end + 1 would pass the end of the text; the min
        // keeps remove_prefix() within its range.
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return parameters;
}

std::string header(const http::request<http::string_body>& request, const char* name)
{
    const auto it = request.find(name);
    return it == request.end() ? std::string() : std::string(it->value());
}

// A request the client sent wrongly, as opposed to a connection that went away.
bool isMalformed(beast::error_code error)
{
    // Socket errors and timeouts belong to another category and so count as a lost connection. The
    // two HTTP errors excluded here also mean that the client stopped sending, which leaves nobody
    // to answer.
    return error.category() == http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

// The status line and headers of an answer, whatever its body.
template <typename Body>
void startAnswer(http::response<Body>& head, const ApiResponse& response, bool keepAlive)
{
    head.version(11);
    head.result(response.status);
    head.set(http::field::server, "quillora-server");
    head.set(http::field::content_type, response.contentType);
    // These come after the fixed headers, and set() replaces, so an answer may override the server
    // or content type. The Connection header is written last and follows keepAlive alone.
    for (const auto& [name, value] : response.headers) {
        head.set(name, value);
    }
    head.keep_alive(keepAlive);
}

} // namespace

// An answer sent piece by piece: its header, what reads it and how far it has got.
struct HttpConnection::Streamed
{
    http::response<http::empty_body> head;
    // The serializer keeps a reference to head, so head is declared first and the struct must not
    // move while a write is under way; it lives behind a unique_ptr.
    http::response_serializer<http::empty_body> headWriter{head};
    ApiResponse::PieceReader read;
    std::size_t size = 0;
    std::size_t offset = 0;
    std::string piece;
};

// An event stream's header, what it sends now, and where the bytes a client should not send
// while it listens are read to.
struct HttpConnection::Events
{
    http::response<http::empty_body> head;
    http::response_serializer<http::empty_body> headWriter{head};
    std::shared_ptr<EventStream> stream;
    // The asynchronous write only refers to this text, so it must not change until the write has
    // completed.
    std::string sending;
    bool writing = false;
    std::array<char, 16> ignored{};
};

// The connection is counted whether or not it is admitted, and the destructor always takes it off
// again. With maxConnections at 2, the earlier counts 0 and 1 are admitted and 2 is not. Members
// are initialised in the order the class declares them, so stream_ must come before peer_, and
// peer_ before clientAddress_.
HttpConnection::HttpConnection(net::ip::tcp::socket socket, ConnectionContext& context)
    : stream_(std::move(socket), context.tls), context_(context),
      peer_(peerOf(stream_.tcp().socket())),
      clientAddress_(peer_.is_unspecified() ? std::string() : limitKeyOf(peer_)),
      admitted_(context.connections.fetch_add(1) < context.maxConnections)
{}

HttpConnection::~HttpConnection()
{
    if (events_) {
        events_->stream->close();
    }
    releaseBody();
    releaseAnswer();
    if (refusing_) {
        context_.refusing.fetch_sub(1);
    }
    context_.connections.fetch_sub(1);
}

// Moves the first step onto the stream's executor, where the later callbacks run too; that is why
// the members need no lock.
void HttpConnection::start()
{
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
        if (self->stream_.isTls()) {
            self->handshake();
        } else {
            self->serve();
        }
    });
}

void HttpConnection::handshake()
{
    // A client that stalls here, or speaks plain HTTP to the TLS port, holds no thread
    // and only its own slot, until this deadline ends it.
    deadline_ = Clock::now() + context_.config.transferTimeout;
    stream_.tcp().expires_at(deadline_);
    stream_.handshake([self = shared_from_this()](beast::error_code error) {
        if (error) {
            self->close();
            return;
        }
        self->serve();
    });
}

// A refusal waits until after the handshake, so that a TLS client can read it.
void HttpConnection::serve()
{
    if (admitted_) {
        readHeader();
    } else {
        refuseConnection();
    }
}

void HttpConnection::readHeader()
{
    // A parser serves one message only, so each request gets a new one.
    parser_.emplace();
    parser_->header_limit(headerLimit);
    // The largest body of any call, so that the header of an upload is read whole; the
    // call's own limit is set once its path is known.
    parser_->body_limit(std::max(context_.config.maxBodyBytes, context_.config.maxFileBytes));
    // Covers both the wait for a next request on a kept connection and the reading of its header.
    deadline_ = Clock::now() + context_.config.idleTimeout;
    stream_.tcp().expires_at(deadline_);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                self->onHeader(error);
                            });
}

void HttpConnection::onHeader(beast::error_code error)
{
    // The time a request took is counted from here, so an idle wait before it does not show in the
    // log.
    started_ = Clock::now();
    if (error && !isMalformed(error)) {
        close();
        return;
    }
    // After a parse error this holds only what was read so far. The method and path may then be
    // empty, which logRequest() writes as "-".
    const auto& header = parser_->get();
    method_ = std::string(header.method_string());
    const std::string_view target(header.target().data(), header.target().size());
    path_ = std::string(target.substr(0, target.find('?')));
    // Only uploads may carry the larger file limit; everything else is a JSON body.
    const bool upload = header.method() == http::verb::post && path_ == "/v1/files";
    const std::size_t limit = upload ? context_.config.maxFileBytes : context_.config.maxBodyBytes;
    const auto length = parser_->content_length();
    // The order matters: errors and a declared length over the limit are answered before any body
    // memory is reserved. With a limit of 5000, a declared length of 6000 is refused here without
    // reading a byte of the body.
    if (error == http::error::header_limit) {
        refuse(ApiError(431, "bad_request", "the request's headers are too large"));
    } else if (!error && header.find(http::field::transfer_encoding) != header.end() &&
               !parser_->chunked()) {
        // Without chunked last, the body has no length that both ends agree on.
        refuse(ApiError::badRequest("a request's transfer coding must end in chunked"));
    } else if (error == http::error::body_limit || (!error && length && *length > limit)) {
        refuse(ApiError::tooLarge("the body is larger than the limit of " + std::to_string(limit) +
                                  " bytes"));
    } else if (error) {
        refuse(ApiError::badRequest("malformed HTTP request: " + error.message()));
    } else if (parser_->is_done()) {
        dispatch();
    } else if (const std::size_t expected = length ? *length : limit; !reserveBody(expected)) {
        refuse(ApiError::unavailable(
            "the server holds as many request bodies as it may; try again shortly"));
    } else {
        // A chunked body can still grow past the call's limit while it is read; this makes the
        // read fail with body_limit, which onBody() answers.
        parser_->body_limit(limit);
        readBody(expected);
    }
}

void HttpConnection::readBody(std::size_t expectedBytes)
{
    deadline_ = transferDeadline(expectedBytes);
    stream_.tcp().expires_at(deadline_);
    const auto read = [self = shared_from_this()] {
        http::async_read(self->stream_, self->buffer_, *self->parser_,
                         [self](beast::error_code error, std::size_t) { self->onBody(error); });
    };
    const auto expect = parser_->get().find(http::field::expect);
    if (expect == parser_->get().end() || !beast::iequals(expect->value(), "100-continue")) {
        read();
        return;
    }
    // The client waits for a word before it sends the body.
    net::async_write(stream_, net::buffer(continueLine.data(), continueLine.size()),
                     [self = shared_from_this(), read](beast::error_code error, std::size_t) {
                         if (error) {
                             self->close();
                             return;
                         }
                         read();
                     });
}

void HttpConnection::onBody(beast::error_code error)
{
    if (error == http::error::body_limit) {
        refuse(ApiError::tooLarge("the body is larger than the limit"));
    } else if (error && isMalformed(error)) {
        refuse(ApiError::badRequest("malformed HTTP request: " + error.message()));
    } else if (error) {
        close();
    } else {
        dispatch();
    }
}

// Reads run on a fiber of the connection's own executor while there is room, and otherwise on the
// general pool. Password hashing has a pool of its own, so that it cannot occupy the workers other
// calls need.
void HttpConnection::dispatch()
{
    // Both this flag and the request are taken from the parser before it is reset; toApiRequest()
    // moves the body out of it.
    const bool keepAlive = parser_->get().keep_alive();
    ApiRequest request = toApiRequest();
    parser_.reset();
    // The time the call itself takes is not held against the client; send() sets a new deadline
    // for the answer.
    stream_.tcp().expires_never();
    const Router::Work work = context_.router.workOf(method_, path_);
    if (work == Router::Work::Read && !context_.answers.hasRoomFor(pieceBytes)) {
        // Where a download would not fit, nor would a read's answer, which may be as large;
        // a read changes nothing and may come again.
        send(ApiResponse::error(answersSpent()), keepAlive);
        return;
    }
    // A write's answer comes from the storage's thread once the write is durable: the
    // worker is free again as soon as the write is queued.
    auto call = [self = shared_from_this(), request = std::move(request), keepAlive]() mutable {
        self->context_.router.handle(std::move(request), [self, keepAlive](ApiResponse response) {
            // On the connection's strand already (a read's fiber), the answer goes out at
            // once; from a worker or the storage's thread, it is queued to the strand.
            net::dispatch(self->stream_.get_executor(),
                          [self, response = std::move(response), keepAlive]() mutable {
                              self->send(std::move(response), keepAlive);
                          });
        });
    };
    if (work == Router::Work::Read && context_.readFibers.hasRoom()) {
        context_.readFibers.start(stream_.get_executor(), std::move(call));
    } else if (work == Router::Work::PasswordHash) {
        context_.hashingPool.post(std::move(call));
    } else {
        context_.pool.post(std::move(call));
    }
}

ApiRequest HttpConnection::toApiRequest()
{
    auto& request = parser_->get();
    ApiRequest api;
    // Copied rather than moved: dispatch() and logRequest() still need the method and path.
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
    // An absent header stays distinct from an empty one here and for Last-Event-ID, whereas the
    // three above read as empty in both cases.
    if (const auto key = request.find("Idempotency-Key"); key != request.end()) {
        api.idempotencyKey = std::string(key->value());
    }
    if (const auto id = request.find("Last-Event-ID"); id != request.end()) {
        api.lastEventId = std::string(id->value());
    }
    api.clientAddress = clientAddress_;
    // The forwarded address counts only when the peer is one of the trusted proxies; from anyone
    // else the header is ignored, so a client cannot choose the key it is limited by. If no client
    // can be read from it, the proxy's own key remains.
    if (context_.trustedProxies.contains(peer_)) {
        const auto forwarded = request.find("X-Forwarded-For");
        const auto client = forwarded == request.end()
                                ? std::nullopt
                                : TrustedProxies::forwardedClient(std::string_view(
                                      forwarded->value().data(), forwarded->value().size()));
        if (client) {
            api.clientAddress = limitKeyOf(*client);
        }
    }
    api.body = std::move(request.body());
    return api;
}

// Every answer passes through here, refusals included, so this is where the body reservation ends.
// Giving it back twice does no harm, as releaseBody() leaves zero behind.
void HttpConnection::send(ApiResponse response, bool keepAlive)
{
    releaseBody();
    if (response.events) {
        sendEvents(std::move(response));
        return;
    }
    if (response.readPiece) {
        sendStreamed(std::move(response), keepAlive);
        return;
    }
    response_ = {};
    startAnswer(response_, response, keepAlive);
    response_.body() = std::move(response.body);
    // Works out the Content-Length from the body, so the body must be in place by now.
    response_.prepare_payload();
    // This answer is in memory already, so it is counted without asking for room. sendStreamed()
    // can still refuse, because none of its pieces has been read yet.
    holdAnswer(response_.body().size());
    logRequest(response.status);
    deadline_ = transferDeadline(response_.body().size());
    stream_.tcp().expires_at(deadline_);
    http::async_write(stream_, response_,
                      [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
                          self->onSent(error, keepAlive);
                      });
}

void HttpConnection::sendStreamed(ApiResponse response, bool keepAlive)
{
    // One piece at a time is held for the whole download, however slowly it is read.
    const std::size_t held = std::min(pieceBytes, response.streamedSize);
    if (!context_.answers.tryTake(held)) {
        send(ApiResponse::error(answersSpent()), keepAlive);
        return;
    }
    // Set directly rather than through holdAnswer(), since tryTake() has counted the bytes
    // already. The previous answer's share was given back in onSent().
    heldAnswerBytes_ = held;
    streamed_ = std::make_unique<Streamed>();
    startAnswer(streamed_->head, response, keepAlive);
    streamed_->head.content_length(response.streamedSize);
    streamed_->read = std::move(response.readPiece);
    streamed_->size = response.streamedSize;
    logRequest(response.status);
    // One deadline covers the header and all pieces; writePiece() applies the same one again
    // instead of extending it.
    deadline_ = transferDeadline(response.streamedSize);
    stream_.tcp().expires_at(deadline_);
    http::async_write_header(
        stream_, streamed_->headWriter,
        [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
            if (error) {
                self->close();
                return;
            }
            self->readNextPiece(keepAlive);
        });
}

// Alternates with writePiece() until the offset reaches the size. If pieceBytes were 100, an
// answer of 250 bytes would be read as 100, 100 and 50 at offsets 0, 100 and 200, and the call at
// offset 250 would finish it. An empty answer finishes at once.
void HttpConnection::readNextPiece(bool keepAlive)
{
    if (streamed_->offset >= streamed_->size) {
        streamed_.reset();
        onSent({}, keepAlive);
        return;
    }
    const std::size_t offset = streamed_->offset;
    const std::size_t length = std::min(pieceBytes, streamed_->size - offset);
    // Reading may block, so it runs on a worker. The worker gets copies of the reader, offset and
    // length and never touches streamed_, which belongs to the strand; the piece is posted back
    // there.
    context_.pool.post(
        [self = shared_from_this(), read = streamed_->read, offset, length, keepAlive] {
            std::optional<std::string> piece;
            try {
                piece = read(offset, length);
            } catch (const std::exception& error) {
                ServerLog::error("reading an answer failed: " + LogText::printable(error.what()));
            }
            net::post(self->stream_.get_executor(),
                      [self, piece = std::move(piece), keepAlive]() mutable {
                          self->writePiece(std::move(piece), keepAlive);
                      });
        });
}

void HttpConnection::writePiece(std::optional<std::string> piece, bool keepAlive)
{
    if (!piece || piece->empty()) {
        // The header promised bytes that cannot come: the client sees the answer cut.
        close();
        return;
    }
    // Advances by what was really read, so a short piece is made up for by the next read. The size
    // must be taken before the string is moved away.
    streamed_->offset += piece->size();
    streamed_->piece = std::move(*piece);
    stream_.tcp().expires_at(deadline_);
    net::async_write(stream_, net::buffer(streamed_->piece),
                     [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
                         if (error) {
                             self->close();
                             return;
                         }
                         self->readNextPiece(keepAlive);
                     });
}

void HttpConnection::sendEvents(ApiResponse response)
{
    events_ = std::make_unique<Events>();
    // The length of an event stream is not known ahead, so it is sent in chunks, and the
    // connection is not used for another request afterwards.
    startAnswer(events_->head, response, false);
    events_->head.chunked(true);
    events_->stream = std::move(response.events);
    logRequest(response.status);
    deadline_ = transferDeadline(0);
    stream_.tcp().expires_at(deadline_);
    http::async_write_header(stream_, events_->headWriter,
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                                 if (error) {
                                     self->close();
                                     return;
                                 }
                                 self->stream_.tcp().expires_never();
                                 // Attaching only after the header has been written keeps events
                                 // from going out ahead of it. attach() may call the wake at once,
                                 // if text is waiting already.
                                 self->watchClient();
                                 // The stream holds its connection weakly: a connection lives as
                                 // long as its client does, which the read above keeps track of.
                                 self->events_->stream->attach([weak = self->weak_from_this()] {
                                     if (const auto connection = weak.lock()) {
                                         net::post(connection->stream_.get_executor(),
                                                   [connection] { connection->writeEvents(); });
                                     }
                                 });
                             });
}

void HttpConnection::writeEvents()
{
    // One write at a time. A wake that comes during a write can be dropped, because the write's
    // completion calls writeEvents() again and so finds both new text and a cut-off.
    if (!events_ || events_->writing) {
        return;
    }
    if (events_->stream->isCutOff()) {
        close();
        return;
    }
    events_->sending = events_->stream->takePending();
    // Normal when the call after a write finds nothing new. It must not be sent: in chunked coding
    // a chunk of length zero marks the end of the body.
    if (events_->sending.empty()) {
        std::string().swap(events_->sending);
        return;
    }
    events_->writing = true;
    // Each batch gets a deadline by its own size, which is lifted after the write, so a quiet
    // stream can stay open without limit.
    stream_.tcp().expires_at(transferDeadline(events_->sending.size()));
    net::async_write(stream_, http::make_chunk(net::buffer(events_->sending)),
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                         self->events_->writing = false;
                         if (error) {
                             self->close();
                             return;
                         }
                         std::string().swap(self->events_->sending);
                         self->stream_.tcp().expires_never();
                         self->writeEvents();
                     });
}

// Keeps a read pending for as long as the stream is open. That read holds the connection alive
// between events, and its failure is how a client's leaving is noticed; whatever the client sends
// is overwritten.
void HttpConnection::watchClient()
{
    stream_.async_read_some(net::buffer(events_->ignored),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                if (error) {
                                    self->close();
                                    return;
                                }
                                self->watchClient();
                            });
}

void HttpConnection::onSent(beast::error_code error, bool keepAlive)
{
    // An idle connection keeps nothing of its last answer.
    response_ = {};
    releaseAnswer();
    if (error) {
        close();
        return;
    }
    if (!keepAlive) {
        // Closing a TCP socket with unread input can reset the connection and lose the answer
        // before the client has read it. So only the sending side is shut here, and drain() reads
        // the rest for a limited time.
        stream_.tcp().socket().shutdown(net::ip::tcp::socket::shutdown_send, error);
        deadline_ = Clock::now() + context_.config.drainTimeout;
        drain();
        return;
    }
    // Bytes left over already belong to the client's next request, which readHeader() goes on to
    // parse; the memory is given back only when there are none.
    if (buffer_.size() == 0) {
        buffer_.shrink_to_fit();
    }
    readHeader();
}

// The connection is not kept, since the refused request's body may be unread and the start of a
// next request could not be found.
void HttpConnection::refuse(const ApiError& error)
{
    send(ApiResponse::error(error), false);
}

void HttpConnection::refuseConnection()
{
    // Counts itself first and steps back if there were too many, so two connections arriving
    // together cannot both take the last place. Beyond maxRefusing a connection is closed without
    // an answer.
    if (context_.refusing.fetch_add(1) >= maxRefusing) {
        context_.refusing.fetch_sub(1);
        close();
        return;
    }
    // Tells the destructor to give this place back.
    refusing_ = true;
    started_ = Clock::now();
    refuse(ApiError::unavailable("the server holds as many connections as it may; try again "
                                 "shortly"));
}

void HttpConnection::drain()
{
    // The deadline was set when draining began: a trickle of bytes does not extend it.
    stream_.tcp().expires_at(deadline_);
    // The bytes are never committed to the buffer, so each read reuses the same space and draining
    // does not grow it. The loop ends with an error, be it the client's end of stream or the
    // deadline.
    stream_.async_read_some(buffer_.prepare(drainPieceBytes),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                if (error) {
                                    self->close();
                                    return;
                                }
                                self->drain();
                            });
}

// Makes pending reads and writes complete with an error, and their handlers then let go of the
// connection. Those handlers may call this again, which changes nothing more.
void HttpConnection::close()
{
    if (events_) {
        events_->stream->close();
    }
    stream_.tcp().close();
}

bool HttpConnection::reserveBody(std::size_t bytes)
{
    if (!context_.bodies.tryTake(bytes)) {
        return false;
    }
    reservedBodyBytes_ = bytes;
    return true;
}

// The exchange leaves zero, so the destructor can call this after send() without giving the same
// bytes back twice; releaseAnswer() works alike.
void HttpConnection::releaseBody()
{
    context_.bodies.give(std::exchange(reservedBodyBytes_, 0));
}

void HttpConnection::holdAnswer(std::size_t bytes)
{
    releaseAnswer();
    context_.answers.take(bytes);
    heldAnswerBytes_ = bytes;
}

void HttpConnection::releaseAnswer()
{
    context_.answers.give(std::exchange(heldAnswerBytes_, 0));
}

ApiError HttpConnection::answersSpent()
{
    return ApiError::unavailable(
        "the server holds as many answers as its clients have yet to read; try again shortly");
}

// Allows the base timeout plus the time the bytes take at the lowest accepted rate. At 50000 bytes
// a second, 1000000 bytes add 20 seconds. The division comes first and rounds down to whole
// seconds, so fewer bytes than the rate add nothing. A configured rate of 0 counts as 1, which
// avoids dividing by zero.
HttpConnection::Clock::time_point HttpConnection::transferDeadline(std::size_t bytes) const
{
    const std::size_t rate = std::max<std::size_t>(context_.config.minTransferRate, 1);
    return Clock::now() + context_.config.transferTimeout +
           std::chrono::milliseconds(static_cast<std::int64_t>(bytes / rate * 1000));
}

// Called just before an answer is written, so the time covers the reading and handling of a
// request but not the sending. Metrics count the request even when logging is off, and take
// seconds where the log takes milliseconds: 250 becomes 0.25.
void HttpConnection::logRequest(unsigned status) const
{
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    if (context_.metrics) {
        context_.metrics->countRequest(method_, path_, status, elapsed / 1000);
    }
    if (!context_.config.logRequests) {
        return;
    }
    // Method, path, status and time only: never a header, a query string or a body, so
    // no token or password can reach the log; and no raw byte of the client's either.
    ServerLog::request(method_.empty() ? "-" : LogText::printable(method_),
                       path_.empty() ? "-" : LogText::printable(path_), status, elapsed);
}

} // namespace quillora::server
