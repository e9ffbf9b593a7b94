#pragma once

#include "server/storage/StorageError.h"

#include <string>

namespace quillora::server::storage {

// A failure reported by PostgreSQL, with its SQLSTATE so that the storage can tell a
// conflict between concurrent transactions, worth running again, from a real fault.
class PostgresError : public StorageError
{
public:
    // `timedOut` for a link dropped because the database did not answer in time.
    PostgresError(const std::string& message, std::string sqlState, bool timedOut = false)
        // 57014: cancelled by statement_timeout; 55P03: lock_timeout.
        : StorageError(message, timedOut || sqlState == "57014" || sqlState == "55P03"),
          sqlState_(std::move(sqlState))
    {}

    const std::string& sqlState() const { return sqlState_; }
    // A serialization failure, a deadlock, or a unique key that a concurrent transaction
    // took first: the transaction lost a race, and run again it sees the winner's rows.
    bool isConflict() const
    {
        return sqlState_ == "40001" || sqlState_ == "40P01" || sqlState_ == "23505";
    }

private:
    std::string sqlState_;
};

} // namespace quillora::server::storage
