#pragma once

#include "server/engine/RecordChanges.h"
#include "server/storage/RecordQuery.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillora::server {

// Writes to several records that apply together or not at all, after checks that the
// store still looks as the caller expects (a flag not yet flipped, a member not yet added).
struct Batch
{
    // The batch applies only if the query finds exactly `count` records when it runs.
    struct Check
    {
        storage::RecordQuery query;
        std::int64_t count = 0;
    };

    struct Write
    {
        enum class Action
        {
            Create,
            Update,
            Delete
        };
        Action action = Action::Create;
        std::string kind;
        std::string id; // empty for Create
        RecordChanges changes;
    };

    std::vector<Check> checks;
    std::vector<Write> writes;
};

} // namespace quillora::server
