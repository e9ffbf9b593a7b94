#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// A subscriber of GET /v1/events as a phone is one: it sends the request, then reads the
// server-sent events as they come, each with a time limit. A test may leave it unread, with
// a small receive buffer, to play a phone that has stopped reading.
class EventStreamClient
{
public:
    struct Event
    {
        std::optional<std::int64_t> id;
        std::string name;
        nlohmann::json data;
    };

    struct Options
    {
        std::optional<std::string> lastEventId; // the header
        std::string query;                      // appended to the path, "?lastEventId=3"
        int receiveBufferBytes = 0;             // 0: the system's own
        // The application's headers; empty: ServerFixture's.
        std::string applicationId;
        std::string clientKey;
    };

    EventStreamClient(std::uint16_t port, const std::string& token, const Options& options);
    EventStreamClient(std::uint16_t port, const std::string& token)
        : EventStreamClient(port, token, Options{})
    {}

    // The answer's status, once its header has come; 0 when none came in time.
    unsigned status();
    // The answer's header, and for an error its JSON body.
    const std::string& header();
    nlohmann::json errorBody();

    // The next event, skipping comments; none when none came within `within` or the stream
    // ended.
    std::optional<Event> next(std::chrono::milliseconds within = std::chrono::seconds(15));
    // The events up to and with `ready`; fails the test when it does not come in time.
    std::vector<Event> untilReady(std::chrono::milliseconds within = std::chrono::seconds(15));
    // The events until one of `kind` and `id` comes, with it.
    std::vector<Event> until(const std::string& kind, const std::string& id,
                             std::chrono::milliseconds within = std::chrono::seconds(15));
    // Whether the server ends the stream within `within`; reads (and drops) what comes.
    bool endsWithin(std::chrono::milliseconds within);
    int comments() const { return comments_; }

private:
    // Reads what the socket has within `until`; false when nothing came or it closed.
    bool readSome(std::chrono::steady_clock::time_point until);
    bool readHeader(std::chrono::steady_clock::time_point until);
    // Moves whole chunks from the raw bytes into the event text.
    void unchunk();
    std::optional<Event> takeEvent();

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::string raw_;
    std::string header_;
    std::string text_;
    unsigned status_ = 0;
    bool closed_ = false;
    int comments_ = 0;
};
