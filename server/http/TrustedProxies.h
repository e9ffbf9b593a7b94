#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::server {

// The reverse proxies the operator named (--trusted-proxy CIDR): only a connection from one
// of them may say, in X-Forwarded-For, which client it speaks for. From anyone else the
// header is ignored, so that no client picks the address its limits are counted by.
class TrustedProxies
{
public:
    // Throws std::invalid_argument for a network that is not "ADDRESS/BITS" or an address.
    explicit TrustedProxies(const std::vector<std::string>& networks);

    bool contains(const boost::asio::ip::address& peer) const;
    // The client a trusted proxy speaks for: the last address of X-Forwarded-For, which
    // that proxy appended; nothing when the header holds no address there.
    static std::optional<boost::asio::ip::address> forwardedClient(std::string_view header);

private:
    std::vector<boost::asio::ip::network_v4> v4_;
    std::vector<boost::asio::ip::network_v6> v6_;
};

} // namespace quillora::server
