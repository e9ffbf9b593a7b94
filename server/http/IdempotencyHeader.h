#pragma once

#include "server/engine/WriteKey.h"
#include "server/http/ApiRequest.h"

#include <cstddef>
#include <optional>
#include <string>

namespace quillora::server {

// The Idempotency-Key header of a writing call, read into the key the store keeps the
// call's answer under.
class IdempotencyHeader
{
public:
    // The request's key within `scope` (the caller's user id; empty for sign-up), with the
    // fingerprint of the request; none without the header. Throws bad_request for a key
    // that is not 1 to maxKeyLength printable ASCII characters.
    static std::optional<WriteKey> keyOf(const ApiRequest& request, std::string scope);
    // The SHA-256 (hex) of the method, the path, the query and the body, each with its
    // length, so that no two requests share a fingerprint by how their parts are cut.
    static std::string fingerprint(const ApiRequest& request);

    static constexpr std::size_t maxKeyLength = 128;
};

} // namespace quillora::server
