#pragma once

#include "server/engine/Batch.h"
#include "server/rules/ClassroomFacts.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillora::server {

// What must hold of a school's store after any batch, checked on the records the batch
// touched, inside its transaction: unique class codes and memberships, one class per
// teacher, one copy per task and assignee and only as the task says, no copy without its
// task, and joins and hand-outs that leave nobody without the copies due. A breach that
// a concurrent write can cause is a conflict (the app reads again and retries); the rest
// is forbidden.
class ClassroomInvariants
{
public:
    using Results = std::vector<std::optional<storage::StoredRecord>>;

    ClassroomInvariants(ClassroomFacts& facts, const std::string& userId, const Batch& batch,
                        const Results& results);

    void check();

    static bool isClassCode(const std::string& code);

private:
    void checkClass(const storage::StoredRecord& theClass);
    void checkMembership(const storage::StoredRecord& membership);
    // Returns the task's id when the caller teaches its class: a hand-out.
    std::optional<std::string> checkCopy(const storage::StoredRecord& copy);
    void checkHandOut(const std::string& taskId);
    void checkDeletedTask(const std::string& taskId);
    bool hasDueCopies(const storage::StoredRecord& task, const std::string& studentId);

    ClassroomFacts& facts_;
    const std::string& userId_;
    const Batch& batch_;
    const Results& results_;
};

} // namespace quillora::server
