/*
 * Writes each event to stderr as one line, in a format held for the whole process. Messages and
 * requests are built either as a JSON object, which gets its time just before it is written, or as
 * plain text, and both ways end in the same single write. In text only the request lines carry a
 * time; messages go out bare, without their level.
 */
#include "server/log/ServerLog.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace quillora::server {

namespace {

// Atomic because any thread may log while the format is being set.
std::atomic<ServerLog::Format> format{ServerLog::Format::Text};

// UTC to the second in text, to the millisecond in JSON, where lines are sorted by it.
std::string timestamp(bool milliseconds)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[40];
    std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    if (milliseconds) {
        // The remainder is the part within the second, padded to three digits: 7 ms past the
        // second gives ".007".
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
        length +=
            std::snprintf(stamp + length, sizeof stamp - length, ".%03d", static_cast<int>(millis));
    }
    return std::string(stamp, length) + "Z";
}

// One write per line, so that lines of several threads never interleave.
void writeLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void writeJson(nlohmann::json fields)
{
    fields["time"] = timestamp(true);
    // Bytes that are not valid UTF-8 are replaced, since dump would otherwise throw on them; line
    // breaks inside values are escaped, which keeps the event on one line.
    writeLine(fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

void writeMessage(const char* level, std::string_view message)
{
    if (format == ServerLog::Format::Json) {
        writeJson({{"level", level}, {"message", message}});
    } else {
        writeLine(std::string(message) + "\n");
    }
}

} // namespace

void ServerLog::setFormat(Format newFormat)
{
    format = newFormat;
}

void ServerLog::info(std::string_view message)
{
    writeMessage("info", message);
}

void ServerLog::error(std::string_view message)
{
    writeMessage("error", message);
}

void ServerLog::request(std::string_view method, std::string_view path, unsigned status,
                        double milliseconds)
{
    if (format == Format::Json) {
        // Rounded to a tenth as the text line is: 12.34 becomes 123.4, then 123, then 12.3.
        writeJson({{"level", "info"},
                   {"message", "request"},
                   {"method", method},
                   {"path", path},
                   {"status", status},
                   {"ms", std::round(milliseconds * 10) / 10}});
        return;
    }
    char figures[48];
    std::snprintf(figures, sizeof figures, " %u %.1fms\n", status, milliseconds);
    writeLine(timestamp(false) + " " + std::string(method) + " " + std::string(path) + figures);
}

} // namespace quillora::server
