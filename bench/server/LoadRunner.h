#pragma once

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
    };

    // `makeWorker(thread)` builds each thread's operation (its own connection, say);
    // the operation returns false on a failure.
    static Result run(unsigned threads, std::chrono::milliseconds duration,
                      const std::function<std::function<bool()>(unsigned thread)>& makeWorker);
    // The throughput and latencies of operations that took `latencies` (ms) in `seconds`.
    static Result summarize(std::vector<double> latencies, std::size_t failures, double seconds);
};
