#pragma once

#include "server/storage/StoredRecord.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace quillora::server {

// A record in its wire form: kind, objectId, createdAt, updatedAt and data.
class RecordJson
{
public:
    static nlohmann::json toJson(const storage::StoredRecord& record);
    static nlohmann::json list(const std::vector<storage::StoredRecord>& records);
};

} // namespace quillora::server
