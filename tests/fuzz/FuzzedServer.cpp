#include "FuzzedServer.h"

#include <arpa/inet.h>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace quillora::fuzz {

namespace http = boost::beast::http;

namespace {

// A fresh store this often: it costs about as much as a few dozen inputs.
constexpr std::size_t inputsPerStore = 20000;
// The server closes every connection as soon as it has read the half-close; waiting this
// long means it hangs.
constexpr int answerSeconds = 10;
constexpr unsigned sourceAddresses = 64;

[[noreturn]] void fail(const char* what, std::string_view detail = {})
{
    std::fprintf(stderr, "FuzzedServer: %s%s%.*s\n", what, detail.empty() ? "" : ": ",
                 static_cast<int>(std::min<std::size_t>(detail.size(), 2000)), detail.data());
    std::abort();
}

std::filesystem::path temporaryFolder()
{
    // A memory file system when there is one: the store syncs every write to disk.
    const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    auto folder = base / ("quillora-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// libFuzzer's timer interrupts blocking calls now and then (EINTR); they carry on.

int connectTo(std::uint16_t port, unsigned source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail("cannot open a socket", std::strerror(errno));
    }
    // Each connection ends in TIME_WAIT on this side for a minute: at hundreds a second they
    // would use up the ephemeral ports of one address, so the connections come from many
    // loopback addresses in turn.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + source);
    const int noPort = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &noPort, sizeof noPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        fail("cannot bind a loopback address", std::strerror(errno));
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINTR) {
            fail("the server does not accept connections", std::strerror(errno));
        }
        // An interrupted connect goes on in the background: wait for its outcome.
        pollfd ready{fd, POLLOUT, 0};
        while (::poll(&ready, 1, answerSeconds * 1000) < 0 && errno == EINTR) {
        }
        int error = ETIMEDOUT;
        socklen_t size = sizeof error;
        if ((ready.revents & POLLOUT) != 0) {
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        }
        if (error != 0) {
            fail("the server does not accept connections", std::strerror(error));
        }
    }
    const timeval timeout{answerSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

void sendAll(int fd, std::string_view bytes)
{
    // The server may answer and stop reading before it has everything (a refused request);
    // whatever it did not take is simply not sent.
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string receiveAll(int fd, bool& closedCleanly)
{
    std::string received;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            received.append(chunk, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            fail("the server neither answered nor closed the connection in time");
        } else {
            closedCleanly = got == 0;
            return received;
        }
    }
}

} // namespace

FuzzedServer::FuzzedServer() : folder_(temporaryFolder())
{
    start();
}

FuzzedServer::~FuzzedServer()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void FuzzedServer::start()
{
    store_ = std::make_unique<FuzzStore>(folder_ / "store.db");
    server::ServerConfig config;
    config.databasePath = store_->path();
    config.applicationId = FuzzStore::applicationId;
    config.clientKey = FuzzStore::clientKey;
    config.logRequests = false;
    // Small limits, so that inputs of a few kilobytes reach the too-large paths.
    config.maxBodyBytes = 1024;
    config.maxFileBytes = 2048;
    server_ = std::make_unique<server::Server>(config);
    server_->start();
}

void FuzzedServer::stop()
{
    server_.reset();
    store_.reset();
}

void FuzzedServer::serve(std::string_view bytes)
{
    if (++served_ % inputsPerStore == 0) {
        stop();
        start();
    }
    store_->restore();
    bool closedCleanly = false;
    const std::string received = exchange(bytes, closedCleanly);
    checkAnswers(received, closedCleanly);
}

std::string FuzzedServer::exchange(std::string_view bytes, bool& closedCleanly) const
{
    const int fd = connectTo(server_->port(), served_ % sourceAddresses);
    sendAll(fd, bytes);
    ::shutdown(fd, SHUT_WR);
    std::string received = receiveAll(fd, closedCleanly);
    ::close(fd);
    return received;
}

void FuzzedServer::checkAnswers(std::string_view received, bool closedCleanly)
{
    while (!received.empty()) {
        http::response_parser<http::string_body> parser;
        parser.eager(true);
        parser.body_limit(boost::none);
        boost::beast::error_code error;
        for (;;) {
            const std::size_t used =
                parser.put(boost::asio::buffer(received.data(), received.size()), error);
            received.remove_prefix(used);
            if ((error && error != http::error::need_more) || used == 0 || parser.is_done()) {
                break;
            }
            error = {};
        }
        if (!parser.is_done() && (!error || error == http::error::need_more)) {
            // A connection reset may cut off an answer in flight; a clean close may not.
            if (closedCleanly) {
                fail("an answer was cut short");
            }
            return;
        }
        if (error) {
            fail("the server answered something that is not HTTP", error.message());
        }
        // 500 means the store failed; one client alone never meets a limit that earns a 503.
        if (parser.get().result_int() == 500) {
            fail("the server answered 500", parser.get().body());
        }
    }
}

} // namespace quillora::fuzz
