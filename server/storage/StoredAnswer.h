#pragma once

#include <cstdint>
#include <string>

namespace quillora::server::storage {

// The answer a write gave to a request with an idempotency key, as kept for its repeats:
// the fingerprint of that request, so that another request with the key is told apart,
// and the status and JSON body it was answered with.
struct StoredAnswer
{
    std::string fingerprint;
    unsigned status = 0;
    std::string body;
    std::int64_t createdAt = 0;
};

} // namespace quillora::server::storage
