#pragma once

#include <string>
#include <string_view>

namespace quillora::server {

// Text from a request as it may appear in the server's log: every byte that is not
// printable ASCII (and the backslash) written as \xNN, so that no request can put a
// control sequence, a line break or a broken character into the log.
class LogText
{
public:
    static std::string printable(std::string_view text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        std::string result;
        result.reserve(text.size());
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
                result += c;
            } else {
                result += "\\x";
                result += hex[byte >> 4];
                result += hex[byte & 0xf];
            }
        }
        return result;
    }
};

} // namespace quillora::server
