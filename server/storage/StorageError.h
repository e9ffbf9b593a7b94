#pragma once

#include <stdexcept>
#include <string>

namespace quillora::server::storage {

// A failure of the storage itself (disk, corruption, a broken invariant of the schema),
// as opposed to a refused request.
class StorageError : public std::runtime_error
{
public:
    explicit StorageError(const std::string& message, bool timedOut = false)
        : std::runtime_error(message), timedOut_(timedOut)
    {}

    // The database did not answer within the call's deadline (a lock held elsewhere, a
    // database that stopped answering): the call changed nothing and may be tried again.
    bool timedOut() const { return timedOut_; }

private:
    bool timedOut_;
};

} // namespace quillora::server::storage
