/*
 * Turns answered requests into figures per route and writes them out as text. countRequest adds to
 * a map under the mutex; text() first formats that map under the same lock, then copies the gauge
 * list and reads each gauge unlocked. Counts and gauges of one scrape can therefore come from
 * slightly different moments. The router is held by reference and must outlive this object.
 */
#include "server/http/Metrics.h"

#include "server/http/Router.h"

#include <algorithm>
#include <charconv>

namespace quillora::server {

namespace {

// A call that no route serves: its method and path are the client's, not ours.
const std::pair<std::string, std::string> unrouted{"other", "other"};

// The shortest text that reads back as the same value ("0.0025", "3").
std::string number(double value)
{
    char text[32];
    // to_chars ignores the locale and writes no terminator, hence the end pointer. A double's
    // shortest form takes at most 24 characters, so 32 suffice.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

void describe(std::string& out, const std::string& name, const char* type, const std::string& help)
{
    out += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

std::string labels(const std::pair<std::string, std::string>& route)
{
    return "method=\"" + route.first + "\",route=\"" + route.second + "\"";
}

} // namespace

Metrics::Metrics(const Router& router) : router_(router) {}

void Metrics::countRequest(const std::string& method, const std::string& path, unsigned status,
                           double seconds)
{
    const std::string pattern = router_.patternOf(method, path);
    // An empty pattern means that no route matched; such calls share one entry, whatever their
    // method.
    auto key = pattern.empty() ? unrouted : std::make_pair(method, pattern);
    // The first bound not below the time: 0.003 s goes to the 0.005 bucket (index 2), exactly
    // 0.0025 s to index 1. A time above 10 s gets no bucket and shows only in count, which the
    // +Inf line prints.
    const auto bucket = std::lower_bound(bucketBounds.begin(), bucketBounds.end(), seconds);
    std::lock_guard lock(mutex_);
    RouteFigures& figures = routes_[std::move(key)];
    ++figures.answers[status];
    if (bucket != bucketBounds.end()) {
        ++figures.buckets[static_cast<std::size_t>(bucket - bucketBounds.begin())];
    }
    ++figures.count;
    figures.seconds += seconds;
    if (status == 429) {
        ++figures.refusals;
    }
}

void Metrics::addGauge(std::string name, std::string help, Read read)
{
    std::lock_guard lock(mutex_);
    gauges_.push_back({std::move(name), std::move(help), std::move(read)});
}

std::string Metrics::text() const
{
    std::string out = countedText();
    // Read without the lock: a gauge may wait for the database, and answers go on being
    // counted meanwhile.
    for (const Gauge& gauge : gauges()) {
        describe(out, gauge.name, "gauge", gauge.help);
        std::string value = "NaN";
        // One failing gauge costs only its own value: the loop goes on to the next.
        try {
            value = number(gauge.read());
        } catch (...) {
        }
        out += gauge.name + " " + value + "\n";
    }
    return out;
}

std::vector<Metrics::Gauge> Metrics::gauges() const
{
    std::lock_guard lock(mutex_);
    return gauges_;
}

std::string Metrics::countedText() const
{
    // Held for the whole text, so that a route's +Inf bucket, sum and count agree.
    std::lock_guard lock(mutex_);
    std::string out;
    describe(out, "quillora_http_requests_total", "counter",
             "Answered requests by route and status.");
    for (const auto& [route, figures] : routes_) {
        for (const auto& [status, count] : figures.answers) {
            out += "quillora_http_requests_total{" + labels(route) + ",status=\"" +
                   std::to_string(status) + "\"} " + std::to_string(count) + "\n";
        }
    }
    const std::string histogram = "quillora_http_request_duration_seconds";
    describe(out, histogram, "histogram", "Time from a request's header to its answer, by route.");
    for (const auto& [route, figures] : routes_) {
        std::uint64_t cumulated = 0;
        for (std::size_t i = 0; i < bucketBounds.size(); ++i) {
            // A Prometheus bucket includes the faster ones: stored counts 2, 1, 0 are written as
            // 2, 3, 3.
            cumulated += figures.buckets[i];
            out += histogram + "_bucket{" + labels(route) + ",le=\"" + number(bucketBounds[i]) +
                   "\"} " + std::to_string(cumulated) + "\n";
        }
        out += histogram + "_bucket{" + labels(route) + ",le=\"+Inf\"} " +
               std::to_string(figures.count) + "\n";
        out += histogram + "_sum{" + labels(route) + "} " + number(figures.seconds) + "\n";
        out += histogram + "_count{" + labels(route) + "} " + std::to_string(figures.count) + "\n";
    }
    describe(out, "quillora_rate_limit_refusals_total", "counter",
             "Requests that a rate limit refused (429), by route.");
    for (const auto& [route, figures] : routes_) {
        // A route without refusals gets no line here, though its other figures are listed.
        if (figures.refusals > 0) {
            out += "quillora_rate_limit_refusals_total{" + labels(route) + "} " +
                   std::to_string(figures.refusals) + "\n";
        }
    }
    return out;
}

} // namespace quillora::server
