#pragma once

#include "HttpTestClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

// A synchronous HTTPS client over one keep-alive connection that trusts only the given
// certificate and checks that it names 127.0.0.1, as the app does with its CA file.
// Connecting or the handshake failing throws boost::system::system_error.
class HttpsTestClient
{
public:
    HttpsTestClient(std::uint16_t port, const std::filesystem::path& trustedCertificate);

    HttpTestClient::Response request(const std::string& method, const std::string& target,
                                     const std::string& body = {},
                                     const std::map<std::string, std::string>& headers = {});

private:
    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    boost::beast::ssl_stream<boost::beast::tcp_stream> stream_;
};
