#pragma once

#include <string>
#include <string_view>

namespace quillora::server {

// The server's log on stderr, one line per event: plain text for a terminal, or JSON lines
// (--log-format json) for a journal or a log shipper. The process has one stderr, so the
// format is the process's. Callers pass text from a request through LogText first, and
// never a header, a query string, a body or a secret.
class ServerLog
{
public:
    enum class Format
    {
        Text,
        Json
    };

    static void setFormat(Format format);

    static void info(std::string_view message);
    static void error(std::string_view message);
    // The line of one answered request.
    static void request(std::string_view method, std::string_view path, unsigned status,
                        double milliseconds);
};

} // namespace quillora::server
