#pragma once

#include <string>

namespace quillora::wire {

// A pointer to a stored file: the name it was uploaded under and its store id.
struct FileReference
{
    std::string name;
    std::string id;

    bool operator==(const FileReference&) const = default;
};

} // namespace quillora::wire
