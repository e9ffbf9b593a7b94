// Idle connections hold no thread: a thousand of them do not keep another client waiting.
#include "ServerFixture.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;

class KeepAliveTest : public ServerFixture
{
};

TEST_F(KeepAliveTest, AThousandIdleConnectionsDoNotBlockAnotherClient)
{
    const Account ann = signUp("ann@example.org");
    net::io_context io;
    std::vector<net::ip::tcp::socket> idle;
    const net::ip::tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), server->port());
    for (int i = 0; i < 1000; ++i) {
        idle.emplace_back(io).connect(endpoint);
        // Half have had a request answered and sit in keep-alive; half never sent one.
        if (i % 2 == 0) {
            http::request<http::empty_body> request(http::verb::get, "/health", 11);
            request.keep_alive(true);
            http::write(idle.back(), request);
            boost::beast::flat_buffer buffer;
            http::response<http::string_body> response;
            http::read(idle.back(), buffer, response);
            ASSERT_EQ(response.result_int(), 200u);
        }
    }
    // A fresh client is served while all of them stay open (its own time-out is 30 s).
    HttpTestClient fresh(server->port());
    const auto response = fresh.request("POST", "/v1/query", R"({"kind": "Task"})",
                                        {{"X-Quillora-Application-Id", applicationId},
                                         {"X-Quillora-Client-Key", clientKey},
                                         {"X-Quillora-Session-Token", ann.token}});
    EXPECT_EQ(response.status, 200u);
    // And the idle ones are still served, whether they had spoken before or not.
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, idle.size() - 1}) {
        http::request<http::empty_body> request(http::verb::get, "/health", 11);
        http::write(idle[i], request);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> answer;
        http::read(idle[i], buffer, answer);
        EXPECT_EQ(answer.result_int(), 200u);
    }
}

} // namespace
