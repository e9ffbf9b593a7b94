#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cstddef>
#include <utility>
#include <variant>

namespace quillora::server {

// A connection's byte stream: plain TCP, or TLS over TCP when the server has a
// certificate. Either way the deadlines live on the TCP stream underneath, so every
// stage's deadline holds for the handshake and for encrypted reads and writes alike.
class ConnectionStream
{
public:
    using executor_type = boost::beast::tcp_stream::executor_type;
    using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

    // With `tls` null the stream is plain TCP; otherwise it speaks TLS once handshaken.
    ConnectionStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls)
        : stream_(open(std::move(socket), tls))
    {}

    bool isTls() const { return std::holds_alternative<TlsStream>(stream_); }
    // The TCP stream underneath: its deadline and its socket.
    boost::beast::tcp_stream& tcp()
    {
        if (auto* tls = std::get_if<TlsStream>(&stream_)) {
            return tls->next_layer();
        }
        return std::get<boost::beast::tcp_stream>(stream_);
    }
    executor_type get_executor() { return tcp().get_executor(); }

    // The server's side of the TLS handshake; call only when isTls().
    template <class Handler> void handshake(Handler&& handler)
    {
        std::get<TlsStream>(stream_).async_handshake(boost::asio::ssl::stream_base::server,
                                                     std::forward<Handler>(handler));
    }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token)
    {
        return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
            [this](auto handler, const MutableBuffers& pieces) {
                std::visit(
                    [&](auto& stream) { stream.async_read_some(pieces, std::move(handler)); },
                    stream_);
            },
            token, buffers);
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token)
    {
        return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
            [this](auto handler, const ConstBuffers& pieces) {
                std::visit(
                    [&](auto& stream) { stream.async_write_some(pieces, std::move(handler)); },
                    stream_);
            },
            token, buffers);
    }

private:
    using Stream = std::variant<boost::beast::tcp_stream, TlsStream>;

    static Stream open(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls)
    {
        if (tls) {
            return Stream(std::in_place_type<TlsStream>, std::move(socket), *tls);
        }
        return Stream(std::in_place_type<boost::beast::tcp_stream>, std::move(socket));
    }

    Stream stream_;
};

} // namespace quillora::server
