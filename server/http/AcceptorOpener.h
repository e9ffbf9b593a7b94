#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillora::server {

// Opens an acceptor on an address and port (0: an ephemeral one) and listens; throws
// std::runtime_error that starts with the name of the setting when it cannot.
class AcceptorOpener
{
public:
    static void open(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address,
                     std::uint16_t port, const std::string& setting)
    {
        namespace net = boost::asio;
        boost::system::error_code error;
        const auto ip = net::ip::make_address(address, error);
        if (error) {
            throw std::runtime_error(setting + ": \"" + address + "\" is not an IP address");
        }
        const net::ip::tcp::endpoint endpoint(ip, port);
        acceptor.open(endpoint.protocol(), error);
        if (!error) {
            acceptor.set_option(net::socket_base::reuse_address(true), error);
        }
        if (!error) {
            acceptor.bind(endpoint, error);
        }
        if (!error) {
            acceptor.listen(net::socket_base::max_listen_connections, error);
        }
        if (error) {
            throw std::runtime_error(setting + ": cannot listen on " + address + ":" +
                                     std::to_string(port) + ": " + error.message());
        }
    }
};

} // namespace quillora::server
