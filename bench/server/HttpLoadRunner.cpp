#include "HttpLoadRunner.h"

#include "LoadConnection.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <thread>
#include <vector>

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

LoadRunner::Result HttpLoadRunner::run(const Server& server, unsigned connections, unsigned threads,
                                       std::chrono::milliseconds duration, const NextRequest& next)
{
    threads = std::clamp(threads, 1u, std::max(connections, 1u));
    std::vector<LoadConnection::Tally> tallies(threads);
    std::atomic<bool> stop = false;
    std::barrier start(static_cast<std::ptrdiff_t>(threads) + 1);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            net::io_context io;
            std::vector<std::shared_ptr<LoadConnection>> own;
            for (unsigned c = t; c < connections; c += threads) {
                own.push_back(
                    std::make_shared<LoadConnection>(io, server, next, c + 1, stop, tallies[t]));
            }
            start.arrive_and_wait();
            for (auto& connection : own) {
                connection->send();
            }
            own.clear(); // each lives on in its pending operation
            io.run();
        });
    }
    start.arrive_and_wait();
    const auto began = Clock::now();
    std::this_thread::sleep_for(duration);
    stop = true;
    for (auto& thread : pool) {
        thread.join();
    }
    LoadConnection::Tally all;
    for (auto& tally : tallies) {
        all.latencies.insert(all.latencies.end(), tally.latencies.begin(), tally.latencies.end());
        all.failures += tally.failures;
    }
    return LoadRunner::summarize(std::move(all.latencies), all.failures,
                                 std::chrono::duration<double>(Clock::now() - began).count());
}
