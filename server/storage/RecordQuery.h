#pragma once

#include "wire/Value.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillora::server::storage {

// An equality query over one kind, optionally narrowed to the members of one record's
// relation. Names here are already checked; a backend binds every part as a parameter.
struct RecordQuery
{
    struct RelationScope
    {
        std::string ownerKind;
        std::string ownerId;
        std::string key;
    };

    // Where a page of results starts: after the record with this seq whose value under
    // the order (its data key, or its createdAt / updatedAt as a date) is `value`; null
    // for the natural order or a record without the key.
    struct Position
    {
        std::int64_t seq = 0;
        wire::Value value;
    };

    std::optional<std::string> kind;
    std::optional<std::string> objectId;
    // key = value; a null value matches a key that is absent or null.
    std::vector<std::pair<std::string, wire::Value>> equalities;
    // key = one of the values, none of them null: one query where there would be one per
    // value.
    std::vector<std::pair<std::string, std::vector<wire::Value>>> oneOf;
    std::optional<RelationScope> relatedTo;
    // A data key, or "createdAt" / "updatedAt".
    std::optional<std::string> orderAscending;
    std::optional<std::int64_t> limit;
    std::optional<Position> after;
    // Reading stops after the record that brings the data read to this many bytes, so
    // that a page of large records stays within a memory budget.
    std::size_t maxDataBytes = std::numeric_limits<std::size_t>::max();

    // What the index must hold for a record to match: every non-null equality as a list of
    // one value, then every oneOf.
    static std::vector<std::pair<std::string, std::vector<wire::Value>>>
    matches(const RecordQuery& query)
    {
        std::vector<std::pair<std::string, std::vector<wire::Value>>> result;
        for (const auto& [key, value] : query.equalities) {
            if (!value.isNull()) {
                result.push_back({key, {value}});
            }
        }
        result.insert(result.end(), query.oneOf.begin(), query.oneOf.end());
        return result;
    }
};

} // namespace quillora::server::storage
