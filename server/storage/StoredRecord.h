#pragma once

#include "wire/Value.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace quillora::server::storage {

// A record as the store holds it. `seq` is the storage's insertion sequence: it gives
// queries their stable natural order and is never shown to clients.
struct StoredRecord
{
    std::int64_t seq = 0;
    std::string kind;
    std::string id;
    std::int64_t createdAt = 0; // ms since 1970, UTC
    std::int64_t updatedAt = 0;
    std::map<std::string, wire::Value> data;
    std::size_t dataBytes = 0; // the size of the data as stored, when read from the store
};

} // namespace quillora::server::storage
