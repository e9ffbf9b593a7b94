#pragma once

#include <string>

namespace quillora::wire {

// What a record shows under a to-many relation key: only the members' kind.
// The members themselves are listed with a relation query.
struct RelationMarker
{
    std::string kind;

    bool operator==(const RelationMarker&) const = default;
};

} // namespace quillora::wire
