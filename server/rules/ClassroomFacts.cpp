/*
 * Answers the questions the classroom rules ask of a store, such as who belongs to a class, who a
 * student's parent is and how many copies of a task exist. The public questions build equality
 * filters on reference fields and pass them to findAll() or count(), which turn them into a query
 * for the reader. Nothing is cached, so each answer reflects what the reader sees at that moment.
 * dueCopies() combines a task's flags with the parent link to tell who should hold a copy.
 */
#include "server/rules/ClassroomFacts.h"

#include "server/rules/RecordKeys.h"

namespace quillora::server {

using storage::RecordQuery;
using storage::StoredRecord;

std::optional<StoredRecord> ClassroomFacts::find(const std::string& kind, const std::string& id)
{
    return reader_.findRecord(kind, id);
}

// Stops at the first match, so a duplicate membership goes unnoticed here; membershipCount() is
// the one that reveals it.
std::optional<StoredRecord> ClassroomFacts::membership(const std::string& classId,
                                                       const std::string& studentId)
{
    auto found =
        findAll("ClassMember",
                {{"theClass", ref("Class", classId)}, {"theStudent", ref("User", studentId)}}, 1);
    return found.empty() ? std::nullopt : std::optional(std::move(found.front()));
}

std::int64_t ClassroomFacts::membershipCount(const std::string& classId,
                                             const std::string& studentId)
{
    return count("ClassMember",
                 {{"theClass", ref("Class", classId)}, {"theStudent", ref("User", studentId)}});
}

std::vector<StoredRecord> ClassroomFacts::membershipsOfClass(const std::string& classId)
{
    return findAll("ClassMember", {{"theClass", ref("Class", classId)}});
}

std::vector<StoredRecord> ClassroomFacts::membershipsOfStudent(const std::string& studentId)
{
    return findAll("ClassMember", {{"theStudent", ref("User", studentId)}});
}

// Gives nothing both when the student has no parent link and when the link found holds no parent
// reference.
std::optional<std::string> ClassroomFacts::firstParent(const std::string& studentId)
{
    const auto links = findAll("Parenthood", {{"child", ref("User", studentId)}}, 1);
    return links.empty() ? std::nullopt : RecordKeys::refId(links.front(), "parent", "User");
}

// Asks the same query as firstParent(), so that the link's id and the parent's id come from the
// same record; change the two together.
std::optional<std::string> ClassroomFacts::firstParentLink(const std::string& studentId)
{
    const auto links = findAll("Parenthood", {{"child", ref("User", studentId)}}, 1);
    return links.empty() ? std::nullopt : std::optional(links.front().id);
}

std::vector<StoredRecord> ClassroomFacts::tasksOfClass(const std::string& classId)
{
    return findAll("Task", {{"myClass", ref("Class", classId)}});
}

// An empty student means the assignee's own copy. For student S, (T, S, "") counts S's copy, while
// (T, P, S) counts the one parent P holds for S.
std::int64_t ClassroomFacts::copyCount(const std::string& taskId, const std::string& asignee,
                                       const std::string& student)
{
    // A null compares equal to an absent key: a student's own copy names no student.
    return count("TaskCompletion",
                 {{"task", ref("Task", taskId)},
                  {"asignee", ref("User", asignee)},
                  {"theStudent", student.empty() ? wire::Value() : ref("User", student)}});
}

// Counts the copies of all assignees, students and parents alike.
std::int64_t ClassroomFacts::copiesOfTask(const std::string& taskId)
{
    return count("TaskCompletion", {{"task", ref("Task", taskId)}});
}

std::int64_t ClassroomFacts::classesWithCode(const std::string& code)
{
    return count("Class", {{"classCode", wire::Value(code)}});
}

std::int64_t ClassroomFacts::classesOfTeacher(const std::string& teacherId)
{
    return count("Class", {{"teacher", ref("User", teacherId)}});
}

// Lists the copies one student gives rise to. With both flags set and P as the parent of S, the
// result is {S, ""} and {P, S}; the second field is empty for the student's own copy, as
// copyCount() expects.
std::vector<ClassroomFacts::DueCopy> ClassroomFacts::dueCopies(const StoredRecord& task,
                                                               const std::string& studentId)
{
    std::vector<DueCopy> due;
    if (flag(task, "forStudents")) {
        due.push_back({studentId, ""});
    }
    if (flag(task, "forParents")) {
        // Only the first linked parent is due a copy. Without one, a task for parents alone yields
        // an empty list.
        if (const auto parent = firstParent(studentId)) {
            due.push_back({*parent, studentId});
        }
    }
    return due;
}

// An absent key or a value of another type counts as false, so a malformed record switches nothing
// on.
bool ClassroomFacts::flag(const StoredRecord& record, const std::string& key)
{
    const auto it = record.data.find(key);
    return it != record.data.end() && it->second.is<bool>() && it->second.as<bool>();
}

// An absent key or a value that is not an integer reads as 0, so a caller cannot tell it from a
// stored 0.
std::int64_t ClassroomFacts::integer(const StoredRecord& record, const std::string& key)
{
    const auto it = record.data.find(key);
    return it != record.data.end() && it->second.is<std::int64_t>() ? it->second.as<std::int64_t>()
                                                                    : 0;
}

// Equality filters compare whole values, so the kind must be the one the field refers to, not just
// the id.
wire::Value ClassroomFacts::ref(const std::string& kind, const std::string& id)
{
    return wire::Value(wire::Reference{kind, id});
}

// All equalities must hold together. Without a limit the query carries none, and every match is
// loaded into memory.
std::vector<StoredRecord>
ClassroomFacts::findAll(const std::string& kind,
                        std::vector<std::pair<std::string, wire::Value>> equalities,
                        std::optional<std::int64_t> limit)
{
    RecordQuery query;
    query.kind = kind;
    query.equalities = std::move(equalities);
    query.limit = limit;
    return reader_.findRecords(query);
}

// The counting is left to the reader, so no records are loaded just to learn their number.
std::int64_t ClassroomFacts::count(const std::string& kind,
                                   std::vector<std::pair<std::string, wire::Value>> equalities)
{
    RecordQuery query;
    query.kind = kind;
    query.equalities = std::move(equalities);
    return reader_.countRecords(query);
}

} // namespace quillora::server
