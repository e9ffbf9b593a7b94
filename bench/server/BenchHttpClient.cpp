/*
 * Connects to a port on the loopback address at construction, then exchanges one HTTP/1.1 request
 * for one answer per call, blocking the caller until the answer is whole. The ids and token given
 * at construction go into the headers of each request, and transport errors surface as Boost
 * exceptions rather than as a status.
 */
#include "BenchHttpClient.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace http = boost::beast::http;

BenchHttpClient::BenchHttpClient(std::uint16_t port, std::string applicationId,
                                 std::string clientKey, std::string token)
    : stream_(io_), applicationId_(std::move(applicationId)), clientKey_(std::move(clientKey)),
      token_(std::move(token))
{
    stream_.connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    stream_.socket().set_option(boost::asio::ip::tcp::no_delay(true));
}

unsigned BenchHttpClient::request(const char* method, const std::string& target,
                                  const std::string& body)
{
    http::request<http::string_body> request(http::string_to_verb(method), target, 11);
    request.set(http::field::host, "127.0.0.1");
    request.set("X-Quillora-Application-Id", applicationId_);
    request.set("X-Quillora-Client-Key", clientKey_);
    if (!token_.empty()) {
        request.set("X-Quillora-Session-Token", token_);
    }
    request.body() = body;
    // Derives the payload headers from the body, so it has to follow the assignment above.
    request.prepare_payload();
    http::write(stream_, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream_, buffer, response);
    body_ = std::move(response.body());
    return response.result_int();
}
