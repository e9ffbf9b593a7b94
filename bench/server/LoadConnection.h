#pragma once

#include "BenchRequest.h"
#include "HttpLoadRunner.h"
#include "LoadRunner.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <string_view>

// One keep-alive connection of HttpLoadRunner that sends its next request as soon as the
// last is answered, on the thread that runs its io_context.
class LoadConnection : public std::enable_shared_from_this<LoadConnection>
{
public:
    LoadConnection(boost::asio::io_context& io, const HttpLoadRunner::Server& server,
                   const HttpLoadRunner::NextRequest& next, unsigned seed,
                   const std::atomic<bool>& stop, LoadRunner::Tally& tally);

    // Sends requests one after the other until `stop`.
    void send();

private:
    using Clock = std::chrono::steady_clock;

    static std::string requestText(const BenchRequest& call, const HttpLoadRunner::Server& server);
    static bool readHead(std::string_view head, unsigned& status, std::size_t& bodyBytes);
    void receiveHead();
    void onHead(boost::system::error_code error, std::size_t headBytes);
    void onAnswer(boost::system::error_code error, unsigned status);

    boost::asio::ip::tcp::socket socket_;
    const HttpLoadRunner::Server& server_;
    const HttpLoadRunner::NextRequest& next_;
    std::mt19937 random_;
    const std::atomic<bool>& stop_;
    LoadRunner::Tally& tally_;
    BenchRequest call_;
    std::string request_;
    std::string received_;
    Clock::time_point started_;
};
