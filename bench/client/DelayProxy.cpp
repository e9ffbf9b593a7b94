/*
 * Accepts app connections on a loopback port and pairs each with its own connection to the
 * upstream store. Bytes from the app pass through a queue of time-stamped chunks, while bytes from
 * the store are written back as soon as they are read. All handlers run on the one worker thread
 * that runs the io_context, so a connection's queue and flags need no lock. Each connection keeps
 * itself alive through the shared pointer held by its outstanding handlers, and goes away once
 * none is left.
 */
#include "DelayProxy.h"

#include <array>
#include <deque>
#include <vector>

// clang-format off
#include <utility> // first: Asio's awaitable.hpp uses std::exchange without including it
#include <boost/asio.hpp>
// clang-format on

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Shared by the proxy object, its thread and the connections. The io_context comes first because
// the acceptor is built from it and must be destroyed before it. roundTrips is atomic because the
// worker counts while another thread reads.
struct DelayProxy::State
{
    asio::io_context io;
    tcp::acceptor acceptor{io};
    tcp::endpoint upstream;
    std::chrono::milliseconds delay{0};
    std::atomic<int> roundTrips{0};
};

namespace {

// One proxied connection. The reader stamps each chunk from the app with the time it
// may leave and queues it; the sender drains the queue in order, waiting for each
// stamp, so a request split into several chunks is held once, not once per chunk.
class Link : public std::enable_shared_from_this<Link>
{
public:
    Link(DelayProxy::State& proxyState, tcp::socket appSocket)
        : state(proxyState), app(std::move(appSocket)), store(proxyState.io),
          releaseTimer(proxyState.io)
    {}

    void start()
    {
        auto self = shared_from_this();
        // Reading from the app starts only once the store is connected, so no chunk is queued
        // before there is somewhere to send it.
        store.async_connect(state.upstream, [self](boost::system::error_code error) {
            if (error) {
                self->close();
                return;
            }
            // Pieces go out as soon as they are read: without it an answer of more than one
            // piece waits for the peer's delayed acknowledgement (about 40 ms) between them.
            boost::system::error_code ignored;
            self->app.set_option(tcp::no_delay(true), ignored);
            self->store.set_option(tcp::no_delay(true), ignored);
            self->readFromApp();
            self->readFromStore();
        });
    }

private:
    struct Chunk
    {
        Clock::time_point release;
        std::vector<char> bytes;
    };

    void readFromApp()
    {
        auto self = shared_from_this();
        app.async_read_some(
            asio::buffer(appBuffer), [self](boost::system::error_code error, std::size_t size) {
                if (error) {
                    self->close();
                    return;
                }
                // The first chunk after an answer counts as a new request and the rest of that
                // request doesn't: a request read in three chunks adds one. The flag starts out
                // true so that a connection's first request counts too.
                if (self->answered) {
                    self->answered = false;
                    ++self->state.roundTrips;
                }
                // The bytes are copied because the next read refills appBuffer while this chunk
                // still waits. With a 50 ms delay, chunks read at 0 and 3 ms may leave at 50 and
                // 53 ms.
                self->pending.push_back({Clock::now() + self->state.delay,
                                         {self->appBuffer.data(), self->appBuffer.data() + size}});
                // A size of one means the queue was empty, so no timer or write is under way.
                // Otherwise the running send picks this chunk up when it finishes, and a second
                // one started here would mix up the order.
                if (self->pending.size() == 1) {
                    self->sendNext();
                }
                self->readFromApp();
            });
    }

    void sendNext()
    {
        auto self = shared_from_this();
        // A stamp already in the past fires at once, so a chunk held up behind a slow write isn't
        // delayed again.
        releaseTimer.expires_at(pending.front().release);
        releaseTimer.async_wait([self](boost::system::error_code error) {
            if (error) {
                return;
            }
            // The chunk stays at the front until it is written, since the write uses its bytes in
            // place. Chunks added at the back meanwhile don't move it.
            asio::async_write(self->store, asio::buffer(self->pending.front().bytes),
                              [self](boost::system::error_code writeError, std::size_t) {
                                  if (writeError) {
                                      self->close();
                                      return;
                                  }
                                  self->pending.pop_front();
                                  if (!self->pending.empty()) {
                                      self->sendNext();
                                  }
                              });
        });
    }

    void readFromStore()
    {
        auto self = shared_from_this();
        store.async_read_some(
            asio::buffer(storeBuffer), [self](boost::system::error_code error, std::size_t size) {
                if (error) {
                    self->close();
                    return;
                }
                self->answered = true;
                asio::async_write(self->app, asio::buffer(self->storeBuffer.data(), size),
                                  [self](boost::system::error_code writeError, std::size_t) {
                                      if (writeError) {
                                          self->close();
                                          return;
                                      }
                                      // The next read waits for this write because both use
                                      // storeBuffer; reading sooner would overwrite bytes not yet
                                      // sent.
                                      self->readFromStore();
                                  });
            });
    }

    // Either side's end of stream arrives as a read error, so one side hanging up closes both.
    // Closing makes the outstanding reads and writes finish with errors, which lets go of their
    // hold on the link. It may run more than once, hence the ignored error codes.
    void close()
    {
        boost::system::error_code ignored;
        app.close(ignored);
        store.close(ignored);
        releaseTimer.cancel();
    }

    DelayProxy::State& state;
    tcp::socket app;
    tcp::socket store;
    asio::steady_timer releaseTimer;
    std::array<char, 16384> appBuffer{};
    std::array<char, 16384> storeBuffer{};
    std::deque<Chunk> pending;
    bool answered = true;
};

void acceptNext(DelayProxy::State& state)
{
    state.acceptor.async_accept([&state](boost::system::error_code error, tcp::socket socket) {
        if (error) {
            return;
        }
        std::make_shared<Link>(state, std::move(socket))->start();
        // Each accept takes one connection, so it has to be asked for again.
        acceptNext(state);
    });
}

} // namespace

DelayProxy::DelayProxy(const std::string& upstreamHost, std::uint16_t upstreamPort,
                       std::chrono::milliseconds delay)
    : state(std::make_shared<State>())
{
    state->delay = delay;
    // make_address takes a numeric address and throws on a host name.
    state->upstream = tcp::endpoint(asio::ip::make_address(upstreamHost), upstreamPort);
    // Port 0 lets the system pick a free port, which port() reads back from the acceptor.
    tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
    state->acceptor.open(local.protocol());
    state->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state->acceptor.bind(local);
    state->acceptor.listen();
    // Must come before the thread starts, as run() returns at once when there is no work waiting.
    acceptNext(*state);
    worker = std::thread([s = state] { s->io.run(); });
}

DelayProxy::~DelayProxy()
{
    // Stops the loop without waiting for open connections; the join then makes sure no handler is
    // still running.
    state->io.stop();
    worker.join();
}

std::uint16_t DelayProxy::port() const
{
    return state->acceptor.local_endpoint().port();
}

int DelayProxy::roundTrips() const
{
    return state->roundTrips.load();
}
