#include "LoadRunner.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <mutex>
#include <thread>
#include <vector>

LoadRunner::Result
LoadRunner::run(unsigned threads, std::chrono::milliseconds duration,
                const std::function<std::function<bool()>(unsigned thread)>& makeWorker)
{
    using Clock = std::chrono::steady_clock;
    std::vector<std::function<bool()>> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.push_back(makeWorker(i));
    }
    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<std::size_t> failures = 0;
    std::barrier start(static_cast<std::ptrdiff_t>(threads) + 1);
    std::atomic<bool> stop = false;
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            std::vector<double> own;
            start.arrive_and_wait();
            while (!stop.load(std::memory_order_relaxed)) {
                const auto before = Clock::now();
                const bool ok = workers[i]();
                own.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - before).count());
                failures += ok ? 0 : 1;
            }
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), own.begin(), own.end());
        });
    }
    start.arrive_and_wait();
    const auto began = Clock::now();
    std::this_thread::sleep_for(duration);
    stop = true;
    for (auto& thread : pool) {
        thread.join();
    }
    return summarize(std::move(latencies), failures,
                     std::chrono::duration<double>(Clock::now() - began).count());
}

LoadRunner::Result LoadRunner::summarize(std::vector<double> latencies, std::size_t failures,
                                         double seconds)
{
    Result result;
    result.operations = latencies.size();
    result.failures = failures;
    result.perSecond = static_cast<double>(latencies.size()) / seconds;
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        result.p50Ms = latencies[latencies.size() / 2];
        result.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    return result;
}
