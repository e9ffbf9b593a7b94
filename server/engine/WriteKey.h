#pragma once

#include <string>

namespace quillora::server {

// The idempotency key a write came with: the client's key within its scope (the caller's
// user id; empty for sign-up, which has no caller yet), and the fingerprint of the request
// (its method, target and body), which tells a repeat from another request with the key.
struct WriteKey
{
    std::string scope;
    std::string key;
    std::string fingerprint;
};

} // namespace quillora::server
