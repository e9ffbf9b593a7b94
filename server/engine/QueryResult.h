#pragma once

#include "server/storage/StoredRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora::server {

struct QueryResult
{
    std::vector<storage::StoredRecord> records;
    std::vector<storage::StoredRecord> included; // records referenced under the include keys
    std::optional<std::int64_t> count;           // set for count-only queries
    std::optional<std::string> next;             // where the next page starts, if any
};

} // namespace quillora::server
