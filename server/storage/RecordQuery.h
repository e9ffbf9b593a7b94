#pragma once

#include "wire/Value.h"

#include <cstdint>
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

    std::optional<std::string> kind;
    std::optional<std::string> objectId;
    // key = value; a null value matches a key that is absent or null.
    std::vector<std::pair<std::string, wire::Value>> equalities;
    std::optional<RelationScope> relatedTo;
    // A data key, or "createdAt" / "updatedAt".
    std::optional<std::string> orderAscending;
    std::optional<std::int64_t> limit;
};

} // namespace quillora::server::storage
