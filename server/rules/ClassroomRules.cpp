/*
 * Gives each caller a new ClassroomAccess over the given reader and hands a store's upgrade to
 * ClassroomUpgrade, keeping no state of its own.
 */
#include "server/rules/ClassroomRules.h"

#include "server/rules/ClassroomAccess.h"
#include "server/rules/ClassroomUpgrade.h"

namespace quillora::server {

std::unique_ptr<CallerAccess> ClassroomRules::forCaller(const Caller& caller,
                                                        storage::StorageReader& reader) const
{
    return std::make_unique<ClassroomAccess>(caller, reader);
}

void ClassroomRules::upgrade(storage::StorageWriter& writer) const
{
    ClassroomUpgrade::run(writer);
}

} // namespace quillora::server
