#pragma once

#include "server/storage/StorageReader.h"

#include <string>
#include <vector>

namespace quillora::server {

// Reads a whole school's store and tells every invariant it breaks: a balance that is not
// the sum of its ledger, two memberships of one student in one class, two copies of a
// task for one assignee, a copy whose task is gone, a claimer without a claim.
class ClassroomCheck
{
public:
    static std::vector<std::string> problems(storage::StorageReader& reader);
};

} // namespace quillora::server
