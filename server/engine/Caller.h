#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillora::server {

// Who a request comes from, once its session token has been checked.
struct Caller
{
    std::string userId;
    // In a call that reads: the rules' stamp (AccessRules::stamp) taken before the read
    // began, so that the rules may judge it by what they kept since. Never within a write,
    // which the rules judge on its own transaction alone.
    std::optional<std::uint64_t> readStamp = std::nullopt;
};

} // namespace quillora::server
