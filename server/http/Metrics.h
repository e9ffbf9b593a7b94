#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::server {

class Router;

// The figures an operator's Prometheus reads from GET /metrics: answers counted by route
// and status, their times as histograms by route, refusals by the rate limits, and gauges
// read at each scrape (connections, event streams, the database's load, the change log). Routes are
// counted by their pattern, never by the path a client sent, so that no client can make
// the figures grow. Thread-safe.
class Metrics
{
public:
    using Read = std::function<double()>;

    explicit Metrics(const Router& router);

    // One answered request, with its status and the time from its header to its answer.
    void countRequest(const std::string& method, const std::string& path, unsigned status,
                      double seconds);
    // A gauge read at each scrape; `name` is a Prometheus metric name, `help` one line. A
    // read that throws (the database is away) shows as NaN.
    void addGauge(std::string name, std::string help, Read read);

    // Every figure in Prometheus's text format (version 0.0.4).
    std::string text() const;

    // Upper bounds, in seconds, of the latency histograms' buckets.
    static constexpr std::array<double, 12> bucketBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                         0.1,   0.25,   0.5,   1,    2.5,   10};

private:
    struct RouteFigures
    {
        std::map<unsigned, std::uint64_t> answers;                // by status
        std::array<std::uint64_t, bucketBounds.size()> buckets{}; // not cumulated
        std::uint64_t count = 0;
        double seconds = 0;
        std::uint64_t refusals = 0; // answered 429 by a rate limit
    };
    struct Gauge
    {
        std::string name;
        std::string help;
        Read read;
    };

    std::string countedText() const;
    std::vector<Gauge> gauges() const;

    const Router& router_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, RouteFigures> routes_; // by method, pattern
    std::vector<Gauge> gauges_;
};

} // namespace quillora::server
