#pragma once

#include <cstdint>
#include <string>

namespace quillora::server::storage {

// A session as kept: its user and the two times its end is measured from.
struct StoredSession
{
    std::string userId;
    std::int64_t createdAt = 0;
    std::int64_t lastUsedAt = 0;
};

} // namespace quillora::server::storage
