#pragma once

#include "server/engine/Increment.h"
#include "wire/Reference.h"
#include "wire/Value.h"

#include <map>
#include <string>
#include <vector>

namespace quillora::server {

// One write to one record; all of it applies or none of it does.
struct RecordChanges
{
    std::map<std::string, wire::Value> set;
    std::map<std::string, std::vector<wire::Reference>> addRelation;
    std::map<std::string, Increment> increment;
};

} // namespace quillora::server
