/*
 * Measures an operation on a pool of threads that start together, run until a shared stop flag is
 * set, and each count into a Tally of their own. `run` wraps a per-thread operation in a timed
 * loop and hands it to `runThreads`, which owns the barrier, the flag and the threads. After the
 * joins the tallies are merged and `summarize` turns them into one Result. A thread body must call
 * `ready` once, or the barrier never opens.
 */
#include "LoadRunner.h"

#include <algorithm>
#include <barrier>
#include <thread>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

// The throughput and latencies of operations that took `latencies` (ms) in `seconds`.
LoadRunner::Result summarize(std::vector<double> latencies, std::size_t failures, double seconds)
{
    LoadRunner::Result result;
    result.operations = latencies.size();
    result.failures = failures;
    result.perSecond = static_cast<double>(latencies.size()) / seconds;
    // Without operations both percentiles stay at 0. With 200 latencies p50 is index 100 and p99
    // index 198 of the sorted list.
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        result.p50Ms = latencies[latencies.size() / 2];
        result.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    return result;
}

// Reads the calling thread's own clock, so a thread must take both of its readings itself.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

LoadRunner::Result
LoadRunner::run(unsigned threads, std::chrono::milliseconds duration,
                const std::function<std::function<bool()>(unsigned thread)>& makeWorker)
{
    std::vector<std::function<bool()>> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.push_back(makeWorker(i));
    }
    return runThreads(
        threads, duration,
        [&](unsigned thread, const std::function<void()>& ready, const std::atomic<bool>& stop,
            Tally& tally) {
            ready();
            while (!stop.load(std::memory_order_relaxed)) {
                const auto before = Clock::now();
                const bool ok = workers[thread]();
                tally.latencies.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - before).count());
                tally.failures += ok ? 0 : 1;
            }
        });
}

LoadRunner::Result LoadRunner::runThreads(unsigned threads, std::chrono::milliseconds duration,
                                          const ThreadBody& body)
{
    std::vector<Tally> tallies(threads);
    std::atomic<bool> stop = false;
    // One place more than there are threads, because the calling thread arrives too before it
    // starts its clock.
    std::barrier start(static_cast<std::ptrdiff_t>(threads) + 1);
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            double cpuAtStart = 0;
            body(
                i,
                [&] {
                    start.arrive_and_wait();
                    cpuAtStart = threadCpuSeconds();
                },
                stop, tallies[i]);
            tallies[i].cpuSeconds = threadCpuSeconds() - cpuAtStart;
        });
    }
    start.arrive_and_wait();
    const auto began = Clock::now();
    std::this_thread::sleep_for(duration);
    stop = true;
    for (auto& thread : pool) {
        thread.join();
    }
    Tally all;
    for (auto& tally : tallies) {
        all.latencies.insert(all.latencies.end(), tally.latencies.begin(), tally.latencies.end());
        all.failures += tally.failures;
        all.cpuSeconds += tally.cpuSeconds;
    }
    // The span reaches past the joins, so operations that end after `stop` count together with the
    // time they took.
    auto result = summarize(std::move(all.latencies), all.failures,
                            std::chrono::duration<double>(Clock::now() - began).count());
    result.cpuSeconds = all.cpuSeconds;
    return result;
}
