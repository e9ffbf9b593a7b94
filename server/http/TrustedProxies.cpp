/*
 * Decides whether a connection's peer lies in one of the networks given as text, and reads a
 * client address out of a forwarding header. The constructor sorts the networks into an IPv4 and
 * an IPv6 list, and contains() searches the one of the peer's family. Peers and header addresses
 * both pass through plain(), so an IPv4 host has one form however it arrived. forwardedClient()
 * does not consult the lists, so its caller has to ask contains() first.
 */
#include "server/http/TrustedProxies.h"

#include <stdexcept>

namespace quillora::server {

namespace ip = boost::asio::ip;

namespace {

ip::address plain(ip::address address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    return address;
}

} // namespace

TrustedProxies::TrustedProxies(const std::vector<std::string>& networks)
{
    for (const std::string& network : networks) {
        boost::system::error_code error;
        const std::string text =
            network.find('/') == std::string::npos
                ? network + (network.find(':') == std::string::npos ? "/32" : "/128")
                : network;
        if (text.find(':') == std::string::npos) {
            v4_.push_back(ip::make_network_v4(text, error).canonical());
        } else {
            v6_.push_back(ip::make_network_v6(text, error).canonical());
        }
        if (error) {
            throw std::invalid_argument("trusted-proxy: \"" + network +
                                        "\" is not an address or a network ADDRESS/BITS");
        }
    }
}

bool TrustedProxies::contains(const ip::address& peer) const
{
    const ip::address address = plain(peer);
    if (address.is_v4()) {
        const ip::network_v4 host(address.to_v4(), 32);
        for (const auto& network : v4_) {
            // is_subnet_of() holds only for a strictly longer prefix, so a /32 entry matches its
            // own host through the equality alone.
            if (host == network || host.is_subnet_of(network)) {
                return true;
            }
        }
        return false;
    }
    const ip::network_v6 host(address.to_v6(), 128);
    for (const auto& network : v6_) {
        if (host == network || host.is_subnet_of(network)) {
            return true;
        }
    }
    return false;
}

std::optional<ip::address> TrustedProxies::forwardedClient(std::string_view header)
{
    const auto comma = header.rfind(',');
    std::string_view last = comma == std::string_view::npos ? header : header.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) {
        last.remove_prefix(1);
    }
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) {
        last.remove_suffix(1);
    }
    boost::system::error_code error;
    const auto address = ip::make_address(std::string(last), error);
    if (error) {
        return std::nullopt;
    }
    return plain(address);
}

} // namespace quillora::server
