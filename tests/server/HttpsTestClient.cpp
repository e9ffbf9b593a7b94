#include "HttpsTestClient.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

HttpsTestClient::HttpsTestClient(std::uint16_t port,
                                 const std::filesystem::path& trustedCertificate)
    : tls_(net::ssl::context::tls_client), stream_(io_, tls_)
{
    // The handshake is where the server's certificate is checked, so the trusted file, the verify
    // mode and the host name check must all be set before it.
    tls_.load_verify_file(trustedCertificate.string());
    stream_.set_verify_mode(net::ssl::verify_peer);
    stream_.set_verify_callback(net::ssl::host_name_verification("127.0.0.1"));
    auto& tcp = stream_.next_layer();
    tcp.expires_after(std::chrono::seconds(30));
    tcp.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    stream_.handshake(net::ssl::stream_base::client);
}

HttpTestClient::Response HttpsTestClient::request(const std::string& method,
                                                  const std::string& target,
                                                  const std::string& body,
                                                  const std::map<std::string, std::string>& headers)
{
    stream_.next_layer().expires_after(std::chrono::seconds(30));
    http::write(stream_, HttpTestClient::makeRequest(method, target, body, headers));

    // A buffer for one answer is enough, as no second request goes out before this one is
    // answered.
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    http::read(stream_, buffer, parser);
    return HttpTestClient::toResponse(parser.get());
}
