#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstdint>
#include <string>

// One keep-alive connection that sends a request and waits for its answer.
class BenchHttpClient
{
public:
    BenchHttpClient(std::uint16_t port, std::string applicationId, std::string clientKey,
                    std::string token);

    // Returns the status; the body is left in body().
    unsigned request(const char* method, const std::string& target, const std::string& body);
    const std::string& body() const { return body_; }

private:
    boost::asio::io_context io_;
    boost::beast::tcp_stream stream_;
    std::string applicationId_;
    std::string clientKey_;
    std::string token_;
    std::string body_;
};
