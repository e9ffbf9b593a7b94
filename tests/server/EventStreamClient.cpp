/*
 * Plays one event-stream subscriber over a plain TCP socket, with its own small HTTP and event
 * parser. The constructor sends the request; after that, bytes move only when a caller asks.
 * readSome appends them to raw_, readHeader cuts the header off the front, unchunk moves chunk
 * contents to text_, and takeEvent cuts events out of text_. next drives these steps, and
 * untilReady and until collect its results. The header must be gone from raw_ before unchunk runs,
 * which next ensures by calling status first.
 */
#include "EventStreamClient.h"

#include "ServerFixture.h"

#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <poll.h>

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

EventStreamClient::EventStreamClient(std::uint16_t port, const std::string& token,
                                     const Options& options)
    : socket_(io_)
{
    socket_.open(net::ip::tcp::v4());
    if (options.receiveBufferBytes > 0) {
        // Set between open and connect, because TCP agrees on window scaling during the handshake;
        // a small buffer set later may not hold the server back as intended.
        socket_.set_option(net::socket_base::receive_buffer_size(options.receiveBufferBytes));
    }
    socket_.connect({net::ip::make_address("127.0.0.1"), port});
    std::string request =
        "GET /v1/events" + options.query +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n"
        "X-Quillora-Application-Id: " +
        (options.applicationId.empty() ? ServerFixture::applicationId : options.applicationId) +
        "\r\nX-Quillora-Client-Key: " +
        (options.clientKey.empty() ? ServerFixture::clientKey : options.clientKey) + "\r\n";
    if (!token.empty()) {
        request += "X-Quillora-Session-Token: " + token + "\r\n";
    }
    // Tests for presence, not emptiness: an empty string still sends the header with an empty
    // value, whereas an empty token above leaves its header out.
    if (options.lastEventId) {
        request += "Last-Event-ID: " + *options.lastEventId + "\r\n";
    }
    net::write(socket_, net::buffer(request + "\r\n"));
    // Only now, since the write above relies on blocking until the whole request is sent. From
    // here on, poll does the waiting and a read returns at once.
    socket_.non_blocking(true);
}

unsigned EventStreamClient::status()
{
    // An empty header_ means that none has been read, so later calls answer from the stored
    // status. After a time-out it stays empty, and the next call waits again.
    if (header_.empty()) {
        readHeader(Clock::now() + std::chrono::seconds(15));
    }
    return status_;
}

const std::string& EventStreamClient::header()
{
    status();
    return header_;
}

nlohmann::json EventStreamClient::errorBody()
{
    status();
    // An error is an ordinary answer that ends with the connection's close.
    const auto until = Clock::now() + std::chrono::seconds(15);
    // Runs until the server closes or the time is up, so a connection left open costs the full 15
    // seconds.
    while (!closed_ && readSome(until)) {
    }
    // Parsed without unchunk. With exceptions turned off, a malformed or partial body gives a
    // discarded value instead of a throw.
    return nlohmann::json::parse(raw_, nullptr, false);
}

// True means that the caller may try again, not that bytes came. After false, closed_ tells an
// ended connection from a time-out.
bool EventStreamClient::readSome(Clock::time_point until)
{
    if (closed_) {
        return false;
    }
    // Rounds down to whole milliseconds; with less than one left, nothing is read even if bytes
    // are waiting.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd ready{socket_.native_handle(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    char piece[16 * 1024];
    boost::system::error_code error;
    const std::size_t got = socket_.read_some(net::buffer(piece), error);
    // poll can report a socket as ready when a read then finds nothing; raw_ is unchanged and the
    // caller's loop polls again.
    if (error == net::error::would_block) {
        return true;
    }
    if (error || got == 0) {
        closed_ = true;
        return false;
    }
    raw_.append(piece, got);
    return true;
}

bool EventStreamClient::readHeader(Clock::time_point until)
{
    while (raw_.find("\r\n\r\n") == std::string::npos) {
        if (!readSome(until)) {
            return false;
        }
    }
    const std::size_t end = raw_.find("\r\n\r\n");
    // The blank line goes with the header, so raw_ now starts at the body. On a time-out above, a
    // partial header stays in raw_ for the next call.
    header_ = raw_.substr(0, end + 4);
    raw_.erase(0, end + 4);
    // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 are the status.
    status_ = static_cast<unsigned>(std::stoul(header_.substr(header_.find(' ') + 1, 3)));
    return true;
}

void EventStreamClient::unchunk()
{
    for (;;) {
        const std::size_t line = raw_.find("\r\n");
        if (line == std::string::npos) {
            return;
        }
        const std::size_t size = std::stoul(raw_.substr(0, line), nullptr, 16);
        // A chunk is taken only when complete. For "5\r\nhello\r\n", line is 1 and size is 5, so 1
        // + 2 + 5 + 2 = 10 bytes are needed and the content starts at offset 3.
        if (raw_.size() < line + 2 + size + 2) {
            return;
        }
        text_.append(raw_, line + 2, size);
        raw_.erase(0, line + 2 + size + 2);
    }
}

std::optional<EventStreamClient::Event> EventStreamClient::takeEvent()
{
    for (;;) {
        const std::size_t end = text_.find("\n\n");
        if (end == std::string::npos) {
            return std::nullopt;
        }
        // Keeps the last line's newline, so the search for the end of a line below finds one for
        // every line.
        const std::string block = text_.substr(0, end + 1);
        text_.erase(0, end + 2);
        if (block.front() == ':') {
            ++comments_;
            continue;
        }
        Event event;
        for (std::size_t at = 0; at < block.size();) {
            const std::size_t eol = block.find('\n', at);
            const std::string line = block.substr(at, eol - at);
            at = eol + 1;
            const std::size_t colon = line.find(": ");
            const std::string field = line.substr(0, colon);
            // Skips the colon and the space: in "event: created" the colon is at 5 and the value
            // starts at 7.
            const std::string value = line.substr(colon + 2);
            if (field == "id") {
                event.id = std::stoll(value);
            } else if (field == "event") {
                event.name = value;
            } else if (field == "data") {
                event.data = nlohmann::json::parse(value);
            }
        }
        return event;
    }
}

std::optional<EventStreamClient::Event> EventStreamClient::next(std::chrono::milliseconds within)
{
    const auto until = Clock::now() + within;
    // Waiting for the header has its own limit of 15 seconds, apart from `within`.
    if (status() != 200) {
        return std::nullopt;
    }
    for (;;) {
        // Parsing comes before reading, because one read can bring several events; those already
        // buffered are returned without touching the socket.
        unchunk();
        if (auto event = takeEvent()) {
            return event;
        }
        if (!readSome(until)) {
            return std::nullopt;
        }
    }
}

std::vector<EventStreamClient::Event>
EventStreamClient::untilReady(std::chrono::milliseconds within)
{
    std::vector<Event> events;
    const auto until = Clock::now() + within;
    // Each call gets only the time that is left, so `within` bounds the whole collection, not each
    // event.
    while (auto event =
               next(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()))) {
        events.push_back(*event);
        if (event->name == "ready") {
            return events;
        }
    }
    ADD_FAILURE() << "no ready event came";
    return events;
}

std::vector<EventStreamClient::Event> EventStreamClient::until(const std::string& kind,
                                                               const std::string& id,
                                                               std::chrono::milliseconds within)
{
    std::vector<Event> events;
    const auto until = Clock::now() + within;
    while (auto event =
               next(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()))) {
        events.push_back(*event);
        // Matches the record, whatever the operation. Events passed on the way stay in the result,
        // so a size of 1 shows that nothing came before the match.
        if (event->data.value("kind", "") == kind && event->data.value("id", "") == id) {
            return events;
        }
    }
    ADD_FAILURE() << "no event of " << kind << " " << id << " came";
    return events;
}

bool EventStreamClient::endsWithin(std::chrono::milliseconds within)
{
    const auto until = Clock::now() + within;
    while (readSome(until)) {
        // Dropping bytes here breaks the chunk framing, so next cannot be used on this stream
        // afterwards.
        raw_.clear();
    }
    return closed_;
}
