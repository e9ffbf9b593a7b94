#pragma once

#include "server/rules/ClassroomCheck.h"
#include "server/storage/StorageFactory.h"

#include <string>
#include <vector>

// Every invariant that the store at `database` breaks, read beside whatever serves it, as
// `quillora-server check` reads it.
inline std::vector<std::string> storeProblems(const std::string& database)
{
    std::vector<std::string> found;
    quillora::server::storage::StorageFactory::open(database, 1)
        ->read([&](quillora::server::storage::StorageReader& reader) {
            found = quillora::server::ClassroomCheck::problems(reader);
        });
    return found;
}
