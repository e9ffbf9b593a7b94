#pragma once

#include "server/engine/Batch.h"
#include "server/engine/RecordChanges.h"
#include "server/storage/RecordQuery.h"

#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quillora::server {

// Reads request bodies into the engine's types, refusing anything malformed with a
// message that names the offending field.
class RequestJson
{
public:
    struct QueryRequest
    {
        storage::RecordQuery query;
        std::vector<std::string> include;
        bool countOnly = false;
        std::string after; // the "next" of the page before
    };

    // The body as a JSON object; an empty body is refused.
    static nlohmann::json object(const std::string& body,
                                 std::initializer_list<const char*> allowedFields);
    // As object(), for the calls whose body may be left out: an empty body reads as {}.
    static nlohmann::json optionalObject(const std::string& body,
                                         std::initializer_list<const char*> allowedFields);
    static std::string text(const nlohmann::json& object, const char* field);
    static std::map<std::string, wire::Value> values(const nlohmann::json& object,
                                                     const char* field);
    static RecordChanges changes(const nlohmann::json& object, const char* valuesField);
    // The value under `key`, or an invalid_value error that names the key.
    static wire::Value value(const std::string& key, const nlohmann::json& value);
    static QueryRequest query(const nlohmann::json& object);
    static Batch batch(const nlohmann::json& object);
    static std::vector<std::string> commaList(const std::string& text);

    static constexpr std::size_t maxBatchChecks = 16;
    static constexpr std::size_t maxBatchWrites = 1000;

private:
    static void checkFields(const nlohmann::json& object,
                            std::initializer_list<const char*> allowedFields);
    static Batch::Check batchCheck(const nlohmann::json& check);
    static Batch::Write batchWrite(const nlohmann::json& write);
    static const nlohmann::json* member(const nlohmann::json& object, const char* field,
                                        nlohmann::json::value_t type, const char* typeName);
    static std::map<std::string, std::vector<wire::Reference>>
    relationAdds(const nlohmann::json& object);
    static std::map<std::string, Increment> increments(const nlohmann::json& object);
    static std::int64_t integer(const nlohmann::json& value, const std::string& what);
};

} // namespace quillora::server
