#pragma once

#include "server/engine/WriteReply.h"
#include "server/http/ApiResponse.h"
#include "server/http/Router.h"

#include <optional>
#include <utility>

namespace quillora::server {

// The reply of a writing engine call: `build` makes the JSON answer of the call's result
// inside the write's transaction, where the store keeps it under `key`; the call is
// answered with it once the write is durable, or with its failure. An answer kept for an
// earlier request with the key says so in Idempotent-Replayed.
template <class T, class Build>
WriteReply<T> answerWhenKept(Router::Answer answer, std::optional<WriteKey> key, Build build)
{
    return {std::move(key),
            [build = std::move(build)](const T& result) {
                ApiResponse response = build(result);
                return WriteAnswer{response.status, std::move(response.body)};
            },
            [answer = std::move(answer)](Outcome<WriteAnswer> outcome) {
                answer([&] {
                    WriteAnswer& written = outcome.get();
                    ApiResponse response =
                        ApiResponse::bytes(written.status, "application/json", written.body);
                    if (written.replayed) {
                        response.headers.emplace_back("Idempotent-Replayed", "true");
                    }
                    return response;
                });
            }};
}

} // namespace quillora::server
