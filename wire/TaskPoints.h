#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillora::wire {

// What a task is worth, read from its "points" text the same way by the store and the app:
// decimal digits only (no sign, space, exponent or fraction), at most maxDigits of them.
// Anything else is no number of points, and such a task cannot be stored.
struct TaskPoints
{
    static constexpr std::size_t maxDigits = 5;

    static std::optional<std::int64_t> parse(std::string_view text)
    {
        if (text.empty() || text.size() > maxDigits) {
            return std::nullopt;
        }
        std::int64_t points = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            points = points * 10 + (c - '0');
        }
        return points;
    }
};

} // namespace quillora::wire
