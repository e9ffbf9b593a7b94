#pragma once

#include <cstdint>
#include <optional>

namespace quillora::server {

// An atomic addition to an integer key; with a floor the result never goes below it.
struct Increment
{
    std::int64_t by = 0;
    std::optional<std::int64_t> floor;
};

} // namespace quillora::server
