/*
 * Drives one socket through a cycle of asynchronous steps: write a request, read the head, read
 * the rest of the body, record the result, write the next request. Each pending handler holds a
 * shared_ptr to the connection, which keeps it alive, so a shared_ptr must own it before send() is
 * called. A transport error or an unreadable head counts one failure and ends the cycle without
 * reconnecting.
 */
#include "LoadConnection.h"

#include <algorithm>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <cstdlib>

namespace net = boost::asio;

LoadConnection::LoadConnection(net::io_context& io, const HttpLoadRunner::Server& server,
                               const HttpLoadRunner::NextRequest& next, unsigned seed,
                               const std::atomic<bool>& stop, LoadRunner::Tally& tally)
    : socket_(io), server_(server), next_(next), random_(seed), stop_(stop), tally_(tally)
{
    socket_.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port));
    socket_.set_option(net::ip::tcp::no_delay(true));
}

void LoadConnection::send()
{
    // Checked only between requests, so one already under way is still finished and counted after
    // the stop.
    if (stop_.load(std::memory_order_relaxed)) {
        return;
    }
    call_ = next_(random_);
    // Kept in a member rather than a local, because the asynchronous write reads these bytes after
    // send() has returned.
    request_ = requestText(call_, server_);
    started_ = Clock::now();
    net::async_write(socket_, net::buffer(request_),
                     [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                         if (error) {
                             ++self->tally_.failures;
                             return;
                         }
                         self->receiveHead();
                     });
}

// The request's bytes, written out once: the client's own work stays small beside the
// server's, as pgbench's does beside the database's.
std::string LoadConnection::requestText(const BenchRequest& call,
                                        const HttpLoadRunner::Server& server)
{
    std::string text = call.method + " " + call.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                       "X-Quillora-Application-Id: " + server.applicationId + "\r\n" +
                       "X-Quillora-Client-Key: " + server.clientKey + "\r\n" +
                       "X-Quillora-Session-Token: " + server.sessionToken + "\r\n";
    if (!call.body.empty()) {
        text += "Content-Type: application/json\r\nContent-Length: " +
                std::to_string(call.body.size()) + "\r\n";
    }
    return text + "\r\n" + call.body;
}

// The status and the length of the body of an answer's head; the server gives every
// answer to these calls a Content-Length.
bool LoadConnection::readHead(std::string_view head, unsigned& status, std::size_t& bodyBytes)
{
    constexpr std::string_view lengthField = "\r\ncontent-length:";
    if (head.size() < 12 || head.substr(0, 9) != "HTTP/1.1 ") {
        return false;
    }
    // The digits start after the nine characters of the version and atoi ends at the following
    // space: "HTTP/1.1 201 Created" gives 201.
    status = static_cast<unsigned>(std::atoi(head.data() + 9));
    // Header names are case-insensitive, so the search runs on a lowercase copy; the line break
    // that opens the pattern keeps it from matching inside a longer name.
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto field = lower.find(lengthField);
    if (field == std::string::npos) {
        return false;
    }
    bodyBytes = std::strtoul(lower.c_str() + field + lengthField.size(), nullptr, 10);
    return true;
}

void LoadConnection::receiveHead()
{
    net::async_read_until(
        socket_, net::dynamic_buffer(received_), "\r\n\r\n",
        [self = shared_from_this()](boost::system::error_code error, std::size_t headBytes) {
            self->onHead(error, headBytes);
        });
}

void LoadConnection::onHead(boost::system::error_code error, std::size_t headBytes)
{
    unsigned status = 0;
    std::size_t bodyBytes = 0;
    if (error || !readHead(std::string_view(received_).substr(0, headBytes), status, bodyBytes)) {
        ++tally_.failures;
        return;
    }
    received_.erase(0, headBytes);
    // The read for the head may have taken in part of the body. Of a 120-byte body with 50 bytes
    // already here, 70 are missing; with the whole body here, the read below asks for nothing.
    const std::size_t missing = bodyBytes - std::min(bodyBytes, received_.size());
    net::async_read(
        socket_, net::dynamic_buffer(received_), net::transfer_exactly(missing),
        [self = shared_from_this(), status](boost::system::error_code bodyError, std::size_t) {
            self->onAnswer(bodyError, status);
        });
}

void LoadConnection::onAnswer(boost::system::error_code error, unsigned status)
{
    if (error) {
        ++tally_.failures;
        return;
    }
    // Taken before the body is checked, so the cost of the check stays out of this latency. A
    // wrong answer is counted here and as a failure too.
    tally_.latencies.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - started_).count());
    const bool right = status == call_.status && (!call_.accepts || call_.accepts(received_));
    tally_.failures += right ? 0 : 1;
    received_.clear();
    send();
}
