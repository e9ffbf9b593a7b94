/*
 * Builds the JSON form of stored records; list converts each one through toJson and keeps their
 * order.
 */
#include "server/http/RecordJson.h"

namespace quillora::server {

nlohmann::json RecordJson::toJson(const storage::StoredRecord& record)
{
    // Starts as an object so that a record without data gives {}, not null.
    nlohmann::json data = nlohmann::json::object();
    for (const auto& [key, value] : record.data) {
        data[key] = value.toJson();
    }
    // The two times go through wire::Value and so take the same form as a date inside data.
    return {{"kind", record.kind},
            {"objectId", record.id},
            {"createdAt", wire::Value(wire::Date{record.createdAt}).toJson()},
            {"updatedAt", wire::Value(wire::Date{record.updatedAt}).toJson()},
            {"data", std::move(data)}};
}

nlohmann::json RecordJson::list(const std::vector<storage::StoredRecord>& records)
{
    // No records give [], not null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& record : records) {
        list.push_back(toJson(record));
    }
    return list;
}

} // namespace quillora::server
