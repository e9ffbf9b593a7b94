#pragma once

#include "server/storage/StorageReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora::server {

// The look-ups of a school's store that its invariants are written in, each one query on
// the store as `reader` sees it now (inside a write, its own writes included).
class ClassroomFacts
{
public:
    explicit ClassroomFacts(storage::StorageReader& reader) : reader_(reader) {}

    std::optional<storage::StoredRecord> find(const std::string& kind, const std::string& id);
    std::optional<storage::StoredRecord> membership(const std::string& classId,
                                                    const std::string& studentId);
    std::int64_t membershipCount(const std::string& classId, const std::string& studentId);
    std::vector<storage::StoredRecord> membershipsOfClass(const std::string& classId);
    std::vector<storage::StoredRecord> membershipsOfStudent(const std::string& studentId);
    // The parent whose link with the student came first: the one that receives the
    // student's tasks for parents.
    std::optional<std::string> firstParent(const std::string& studentId);
    std::optional<std::string> firstParentLink(const std::string& studentId);
    std::vector<storage::StoredRecord> tasksOfClass(const std::string& classId);
    // The copies of a task for one assignee; `student` names the child on a parent's copy
    // and is empty on a student's own.
    std::int64_t copyCount(const std::string& taskId, const std::string& asignee,
                           const std::string& student);
    std::int64_t copiesOfTask(const std::string& taskId);
    std::int64_t classesWithCode(const std::string& code);
    std::int64_t classesOfTeacher(const std::string& teacherId);

    // The copies of `task` that each member of its class is due: the student's own when
    // the task is for students, the student's first parent's when it is for parents.
    struct DueCopy
    {
        std::string asignee;
        std::string student; // empty on a student's own copy
    };
    std::vector<DueCopy> dueCopies(const storage::StoredRecord& task, const std::string& studentId);

    static bool flag(const storage::StoredRecord& record, const std::string& key);
    static std::int64_t integer(const storage::StoredRecord& record, const std::string& key);
    static wire::Value ref(const std::string& kind, const std::string& id);

private:
    std::vector<storage::StoredRecord>
    findAll(const std::string& kind, std::vector<std::pair<std::string, wire::Value>> equalities,
            std::optional<std::int64_t> limit = std::nullopt);
    std::int64_t count(const std::string& kind,
                       std::vector<std::pair<std::string, wire::Value>> equalities);

    storage::StorageReader& reader_;
};

} // namespace quillora::server
