#pragma once

#include "server/engine/AccessRules.h"

namespace quillora::server {

// The rules of a school's store: each record is read and changed only by the people of its
// class, as ClassroomAccess and ClassroomWrites tell.
class ClassroomRules : public AccessRules
{
public:
    std::unique_ptr<CallerAccess> forCaller(const Caller& caller,
                                            storage::StorageReader& reader) const override;
    void upgrade(storage::StorageWriter& writer) const override;
};

} // namespace quillora::server
