#pragma once

#include <stdexcept>
#include <string>

namespace quillora::server::storage {

// A failure of the storage itself (disk, corruption, a broken invariant of the schema),
// as opposed to a refused request.
class StorageError : public std::runtime_error
{
public:
    explicit StorageError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace quillora::server::storage
