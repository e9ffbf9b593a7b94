#pragma once

#include "server/engine/AccessRules.h"
#include "server/rules/ClassroomTiesCache.h"

namespace quillora::server {

// The rules of a school's store: each record is read and changed only by the people of its
// class, as ClassroomAccess and ClassroomWrites tell. Reads keep the callers' ties for the
// next reads (ClassroomTiesCache).
class ClassroomRules : public AccessRules
{
public:
    std::unique_ptr<CallerAccess> forCaller(const Caller& caller,
                                            storage::StorageReader& reader) const override;
    std::uint64_t stamp() const override { return ties_->stamp(); }
    void ended(const Batch& batch) const override;
    void upgrade(storage::StorageWriter& writer) const override;

private:
    std::unique_ptr<ClassroomTiesCache> ties_ = std::make_unique<ClassroomTiesCache>();
};

} // namespace quillora::server
