#include "server/rules/ClassroomRules.h"

#include "server/rules/ClassroomAccess.h"
#include "server/rules/ClassroomUpgrade.h"

#include <algorithm>

namespace quillora::server {

std::unique_ptr<CallerAccess> ClassroomRules::forCaller(const Caller& caller,
                                                        storage::StorageReader& reader) const
{
    if (caller.readStamp) {
        return std::make_unique<ClassroomAccess>(caller, reader, *ties_, *caller.readStamp);
    }
    return std::make_unique<ClassroomAccess>(caller, reader);
}

void ClassroomRules::ended(const Batch& batch) const
{
    // What ties are made of: classes with their teacher and students, memberships, parent
    // links, and a user's classes. Settling a batch writes none of these.
    const bool changesTies =
        std::any_of(batch.writes.begin(), batch.writes.end(), [](const Batch::Write& write) {
            return write.kind == "Class" || write.kind == "ClassMember" ||
                   write.kind == "Parenthood" || write.kind == "User";
        });
    if (changesTies) {
        ties_->drop();
    }
}

void ClassroomRules::upgrade(storage::StorageWriter& writer) const
{
    ClassroomUpgrade::run(writer);
}

} // namespace quillora::server
