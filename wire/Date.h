#pragma once

#include <cstdint>

namespace quillora::wire {

// A UTC instant with millisecond precision, as the store keeps every date.
struct Date
{
    std::int64_t ms = 0;

    bool operator==(const Date&) const = default;
};

} // namespace quillora::wire
