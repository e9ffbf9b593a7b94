/*
 * Turns request bodies into the engine's queries, batches and record changes, throwing at the
 * first thing it cannot accept. A body first passes through object() or optionalObject(), which
 * parse it and refuse unknown fields; the JSON object then goes to query(), batch() or changes().
 * These do not look for unknown fields in the object they are given, so that check has to come
 * first. They build on member(), which tells an absent field from a wrongly typed one, and on
 * value() and integer() for single values. Nothing is kept between calls.
 */
#include "server/http/RequestJson.h"

#include "server/engine/ApiError.h"
#include "wire/ValueError.h"

#include <limits>

namespace quillora::server {

using nlohmann::json;

nlohmann::json RequestJson::object(const std::string& body,
                                   std::initializer_list<const char*> allowedFields)
{
    if (body.empty()) {
        throw ApiError::badRequest("the body must be a JSON object, and it is empty");
    }
    // With exceptions off, a syntax error yields a discarded value instead of a throw, so the
    // reply carries the message below and not the parser's.
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        throw ApiError::badRequest("the body is not valid JSON");
    }
    if (!parsed.is_object()) {
        throw ApiError::badRequest("the body must be a JSON object");
    }
    checkFields(parsed, allowedFields);
    return parsed;
}

void RequestJson::checkFields(const json& object, std::initializer_list<const char*> allowedFields)
{
    // `field` is a std::string, so it is compared with the C strings by content. The refusal names
    // just the first unknown field met.
    for (const auto& [field, value] : object.items()) {
        bool known = false;
        for (const char* allowed : allowedFields) {
            known = known || field == allowed;
        }
        if (!known) {
            throw ApiError::badRequest("unknown field \"" + field + "\"");
        }
    }
}

nlohmann::json RequestJson::optionalObject(const std::string& body,
                                           std::initializer_list<const char*> allowedFields)
{
    // Only a body of zero bytes counts as left out: a single space goes to object() and is refused
    // as invalid JSON. json::object() is the library's factory for {}, while the other object() is
    // this class's parser.
    return body.empty() ? json::object() : object(body, allowedFields);
}

std::string RequestJson::text(const json& object, const char* field)
{
    // An empty string counts as present and is returned; only a missing field is refused below.
    const json* value = member(object, field, json::value_t::string, "text");
    if (!value) {
        throw ApiError::badRequest(std::string("\"") + field + "\" is required");
    }
    return value->get<std::string>();
}

std::map<std::string, wire::Value> RequestJson::values(const json& object, const char* field)
{
    std::map<std::string, wire::Value> result;
    const json* values = member(object, field, json::value_t::object, "an object");
    // An absent field reads as no values, so the caller cannot tell it from {}.
    if (!values) {
        return result;
    }
    for (const auto& [key, value] : values->items()) {
        // The class name is needed here because the loop's `value` hides the method.
        result.emplace(key, RequestJson::value(key, value));
    }
    return result;
}

wire::Value RequestJson::value(const std::string& key, const json& value)
{
    try {
        return wire::Value::fromJson(value);
    } catch (const wire::ValueError& error) {
        throw ApiError::invalidValue("\"" + key + "\": " + error.message());
    }
}

// Looks for "addRelation" and "increment" whether or not the call allows them, and relies on the
// field check made before to have refused them. In a batch create, batchWrite() has already
// rejected "increment", so increments() finds none and returns an empty map.
RecordChanges RequestJson::changes(const json& object, const char* valuesField)
{
    RecordChanges changes;
    changes.set = values(object, valuesField);
    changes.addRelation = relationAdds(object);
    changes.increment = increments(object);
    return changes;
}

RequestJson::QueryRequest RequestJson::query(const json& object)
{
    QueryRequest request;
    auto& query = request.query;
    if (object.contains("kind")) {
        query.kind = text(object, "kind");
    }
    // items() refers to the object it is called on, so that object has to outlive the loop. Both
    // arms of the conditional are const lvalues, which makes it pick a reference without copying.
    static const json noConditions = json::object();
    const json* where = member(object, "where", json::value_t::object, "an object");
    for (const auto& [key, compared] : (where ? *where : noConditions).items()) {
        // {"$in": [values]}: the key equals one of them.
        if (compared.is_object() && compared.size() == 1 && compared.contains("$in")) {
            // Reached only when "$in" is the sole member; an object with further members goes to
            // value() as a value to compare with. "$in" on "objectId" also ends up in oneOf, as
            // this branch comes first.
            const json& list = compared.at("$in");
            if (!list.is_array()) {
                throw ApiError::badRequest("\"" + key + "\": \"$in\" must be an array");
            }
            std::vector<wire::Value> values;
            for (const json& item : list) {
                values.push_back(value(key, item));
            }
            query.oneOf.emplace_back(key, std::move(values));
            continue;
        }
        wire::Value equal = value(key, compared);
        if (key == "objectId") {
            if (!equal.is<std::string>()) {
                throw ApiError::invalidValue("\"objectId\" is compared with text");
            }
            query.objectId = equal.as<std::string>();
        } else {
            query.equalities.emplace_back(key, std::move(equal));
        }
    }
    if (const json* related = member(object, "relatedTo", json::value_t::object, "an object")) {
        query.relatedTo = storage::RecordQuery::RelationScope{
            text(*related, "kind"), text(*related, "id"), text(*related, "key")};
    }
    if (!query.kind && !query.relatedTo) {
        throw ApiError::badRequest("a query needs \"kind\" or \"relatedTo\"");
    }
    // contains() makes the field optional, as text() alone would refuse its absence. A present
    // null is still refused, not read as absent.
    if (object.contains("orderAscending")) {
        query.orderAscending = text(object, "orderAscending");
    }
    if (object.contains("limit")) {
        query.limit = integer(object.at("limit"), "\"limit\"");
    }
    if (object.contains("after")) {
        request.after = text(object, "after");
    }
    if (const json* count = member(object, "count", json::value_t::boolean, "a boolean")) {
        request.countOnly = count->get<bool>();
    }
    if (const json* include = member(object, "include", json::value_t::array, "an array")) {
        for (const json& key : *include) {
            if (!key.is_string()) {
                throw ApiError::badRequest("\"include\" must list key names");
            }
            request.include.push_back(key.get<std::string>());
        }
    }
    return request;
}

Batch RequestJson::batch(const json& object)
{
    Batch batch;
    if (const json* checks = member(object, "checks", json::value_t::array, "an array")) {
        // The size is tested before any element is converted, so an oversized list is refused
        // early. Exactly maxBatchChecks, 16, still passes.
        if (checks->size() > maxBatchChecks) {
            throw ApiError::badRequest("a batch holds at most " + std::to_string(maxBatchChecks) +
                                       " checks");
        }
        for (const json& check : *checks) {
            batch.checks.push_back(batchCheck(check));
        }
    }
    const json* writes = member(object, "writes", json::value_t::array, "an array");
    if (!writes || writes->empty()) {
        throw ApiError::badRequest("a batch needs \"writes\"");
    }
    if (writes->size() > maxBatchWrites) {
        throw ApiError::badRequest("a batch holds at most " + std::to_string(maxBatchWrites) +
                                   " writes");
    }
    for (const json& write : *writes) {
        batch.writes.push_back(batchWrite(write));
    }
    return batch;
}

Batch::Check RequestJson::batchCheck(const json& check)
{
    if (!check.is_object()) {
        throw ApiError::badRequest("a check must be an object");
    }
    checkFields(check, {"query", "count"});
    const json* query = member(check, "query", json::value_t::object, "an object");
    if (!query || !check.contains("count")) {
        throw ApiError::badRequest("a check needs \"query\" and \"count\"");
    }
    // A check takes fewer fields than query() can read. "include", for one, would fill a part of
    // QueryRequest that the return below leaves behind, so it is refused here instead of being
    // ignored.
    checkFields(*query, {"kind", "where", "relatedTo"});
    const std::int64_t count = integer(check.at("count"), "\"count\"");
    if (count < 0) {
        throw ApiError::badRequest("\"count\" must not be negative");
    }
    return Batch::Check{RequestJson::query(*query).query, count};
}

// The first of "create", "update" and "delete" found picks the branch, and that branch's field
// list excludes the other two. So {"create": "A", "delete": "A"} is taken as a create and then
// refused for its unknown field "delete".
Batch::Write RequestJson::batchWrite(const json& write)
{
    if (!write.is_object()) {
        throw ApiError::badRequest("a write must be an object");
    }
    Batch::Write result;
    if (write.contains("create")) {
        checkFields(write, {"create", "data", "addRelation"});
        result.action = Batch::Write::Action::Create;
        result.kind = text(write, "create");
        result.changes = changes(write, "data");
    } else if (write.contains("update")) {
        checkFields(write, {"update", "id", "set", "addRelation", "increment"});
        result.action = Batch::Write::Action::Update;
        result.kind = text(write, "update");
        result.id = text(write, "id");
        result.changes = changes(write, "set");
    } else if (write.contains("delete")) {
        checkFields(write, {"delete", "id"});
        result.action = Batch::Write::Action::Delete;
        result.kind = text(write, "delete");
        result.id = text(write, "id");
    } else {
        throw ApiError::badRequest("a write needs \"create\", \"update\" or \"delete\"");
    }
    return result;
}

// Splits at commas, dropping empty items and keeping spaces. For "a,,b," it takes "a" at 0, finds
// nothing between the commas at 1 and 2, takes "b" at 3, and stops when `start` reaches the
// length, 5.
std::vector<std::string> RequestJson::commaList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            items.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return items;
}

// Returns null for an absent field and throws for one of another type, a JSON null included. The
// pointer leads into `object`, so it is valid only while that object lives unchanged.
const json* RequestJson::member(const json& object, const char* field, json::value_t type,
                                const char* typeName)
{
    const auto it = object.find(field);
    if (it == object.end()) {
        return nullptr;
    }
    const bool numberMatches = type == json::value_t::number_integer && it->is_number_integer();
    if (it->type() != type && !numberMatches) {
        throw ApiError::badRequest(std::string("\"") + field + "\" must be " + typeName);
    }
    return &*it;
}

std::map<std::string, std::vector<wire::Reference>> RequestJson::relationAdds(const json& object)
{
    std::map<std::string, std::vector<wire::Reference>> adds;
    const json* relations = member(object, "addRelation", json::value_t::object, "an object");
    if (!relations) {
        return adds;
    }
    for (const auto& [key, members] : relations->items()) {
        if (!members.is_array()) {
            throw ApiError::invalidValue("\"addRelation\" \"" + key + "\" must list references");
        }
        // Creates the entry even when the array is empty, so "tags": [] yields the key with an
        // empty list.
        auto& list = adds[key];
        for (const json& member : members) {
            const auto value = wire::Value::fromJson(member);
            if (!value.is<wire::Reference>()) {
                throw ApiError::invalidValue("\"addRelation\" \"" + key +
                                             "\" must list references");
            }
            list.push_back(value.as<wire::Reference>());
        }
    }
    return adds;
}

std::map<std::string, Increment> RequestJson::increments(const json& object)
{
    std::map<std::string, Increment> increments;
    const json* all = member(object, "increment", json::value_t::object, "an object");
    if (!all) {
        return increments;
    }
    for (const auto& [key, request] : all->items()) {
        if (!request.is_object() || !request.contains("by")) {
            throw ApiError::badRequest("\"increment\" \"" + key + "\" needs {\"by\": n}");
        }
        // Not left to checkFields(), whose message would name the field but not the key it belongs
        // to.
        for (const auto& [field, value] : request.items()) {
            if (field != "by" && field != "floor" && field != "min") {
                throw ApiError::badRequest("\"increment\" \"" + key + "\": unknown field \"" +
                                           field + "\"");
            }
        }
        Increment increment;
        increment.by = integer(request.at("by"), "\"by\" of \"" + key + "\"");
        if (request.contains("floor")) {
            increment.floor = integer(request.at("floor"), "\"floor\" of \"" + key + "\"");
        }
        if (request.contains("min")) {
            increment.min = integer(request.at("min"), "\"min\" of \"" + key + "\"");
        }
        increments.emplace(key, increment);
    }
    return increments;
}

// The library stores a parsed non-negative integer as unsigned and a negative one as signed, and
// is_number_integer() is true of both, hence the two branches. 9223372036854775807 passes;
// 9223372036854775808 fits only the unsigned type and would turn negative if converted, so it is
// refused. 5.0 is a floating-point number and is refused too.
std::int64_t RequestJson::integer(const json& value, const std::string& what)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    throw ApiError::badRequest(what + " must be a 64-bit integer");
}

} // namespace quillora::server
