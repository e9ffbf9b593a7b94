#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

// A small synchronous HTTP/1.1 client over one keep-alive connection, for talking to a
// server under test exactly as a client would.
class HttpTestClient
{
public:
    struct Response
    {
        unsigned status = 0;
        std::string body;
        std::map<std::string, std::string> headers;
        bool keepAlive = true;

        nlohmann::json json() const;
    };

    // Connects from `sourceAddress`, any of 127.0.0.0/8, so that a test can play
    // clients at several addresses.
    explicit HttpTestClient(std::uint16_t port, std::string sourceAddress = "127.0.0.1");

    Response request(const std::string& method, const std::string& target,
                     const std::string& body = {},
                     const std::map<std::string, std::string>& headers = {});
    // Sends bytes as they are and reads one response (for malformed requests).
    Response raw(const std::string& bytes);
    // The two halves of raw(), for exchanges of several steps.
    void send(const std::string& bytes);
    Response read();
    bool isOpen() const;

    // The request as this client writes it, and a response as it reads one; shared with
    // the HTTPS client, which only puts TLS under them.
    static boost::beast::http::request<boost::beast::http::string_body>
    makeRequest(const std::string& method, const std::string& target, const std::string& body,
                const std::map<std::string, std::string>& headers);
    static Response
    toResponse(const boost::beast::http::response<boost::beast::http::string_body>& message);

private:
    void connect();

    std::uint16_t port_;
    std::string sourceAddress_;
    boost::asio::io_context io_;
    boost::beast::tcp_stream stream_;
};
