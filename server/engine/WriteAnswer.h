#pragma once

#include <string>

namespace quillora::server {

// What a writing call answers: its status and JSON body. It is made inside the write's
// transaction, so that under an idempotency key the store keeps it with the write.
struct WriteAnswer
{
    unsigned status = 200;
    std::string body;
    // The answer kept for an earlier request with the same key: this one wrote nothing.
    bool replayed = false;
};

} // namespace quillora::server
