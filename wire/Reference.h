#pragma once

#include <string>

namespace quillora::wire {

// A pointer to one stored record: its kind and its store-assigned objectId.
struct Reference
{
    std::string kind;
    std::string id;

    bool operator==(const Reference&) const = default;
};

} // namespace quillora::wire
