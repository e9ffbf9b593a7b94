#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Runs one operation from N threads for a fixed time and reports throughput and latency.
class LoadRunner
{
public:
    struct Result
    {
        std::size_t operations = 0;
        double perSecond = 0;
        double p50Ms = 0;
        double p99Ms = 0;
        std::size_t failures = 0;
        // What the runner's own threads spent of the CPU while they measured.
        double cpuSeconds = 0;
    };

    // What one thread measures; only that thread touches it while it runs.
    struct Tally
    {
        std::vector<double> latencies; // ms, one per operation
        std::size_t failures = 0;
        double cpuSeconds = 0;
    };

    // One thread's part of a measurement: it prepares, calls `ready` (the clock starts once
    // every thread has), then operates until `stop`, counting into `tally`.
    using ThreadBody = std::function<void(unsigned thread, const std::function<void()>& ready,
                                          const std::atomic<bool>& stop, Tally& tally)>;

    // `makeWorker(thread)` builds each thread's operation (its own connection, say);
    // the operation returns false on a failure.
    static Result run(unsigned threads, std::chrono::milliseconds duration,
                      const std::function<std::function<bool()>(unsigned thread)>& makeWorker);
    // Runs `body` on `threads` threads for `duration` and sums up what they counted.
    static Result runThreads(unsigned threads, std::chrono::milliseconds duration,
                             const ThreadBody& body);
};
