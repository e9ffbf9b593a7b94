/*
 * Carries one stored file, content included, to and from a backend.
 */
#pragma once

#include <cstdint>
#include <string>

namespace quillora::server::storage {

struct StoredFile
{
    std::string id;
    std::string name;
    // Not filled by forEachFile().
    std::string bytes;
    std::int64_t createdAt = 0;
};

} // namespace quillora::server::storage
