#pragma once

#include <cstdint>
#include <optional>

namespace quillora::server {

// An atomic addition to an integer key. With a floor the result never goes below it;
// with a minimum a result below it refuses the whole write, so points are never spent twice.
struct Increment
{
    std::int64_t by = 0;
    std::optional<std::int64_t> floor;
    std::optional<std::int64_t> min;
};

} // namespace quillora::server
