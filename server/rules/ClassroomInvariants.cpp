/*
 * Checks the store as a batch leaves it and throws at the first breach. check() walks the batch's
 * writes and takes each created record from the results at the same index. Created classes,
 * memberships and task copies, and deleted tasks, each go to their own check, while hand-outs wait
 * until the loop is done. The counts come from ClassroomFacts and include the batch's own records,
 * so a new record that has no double counts as 1.
 */
#include "server/rules/ClassroomInvariants.h"

#include "server/engine/ApiError.h"
#include "server/rules/RecordKeys.h"

#include <algorithm>

namespace quillora::server {

using storage::StoredRecord;
using Action = Batch::Write::Action;

ClassroomInvariants::ClassroomInvariants(ClassroomFacts& facts, const std::string& userId,
                                         const Batch& batch, const Results& results)
    : facts_(facts), userId_(userId), batch_(batch), results_(results)
{}

void ClassroomInvariants::check()
{
    // A set, because a hand-out creates many copies of one task and the class needs to be gone
    // through only once per task.
    std::set<std::string> handOuts;
    for (std::size_t i = 0; i < batch_.writes.size(); ++i) {
        const Batch::Write& write = batch_.writes[i];
        if (write.action == Action::Delete) {
            if (write.kind == "Task") {
                checkDeletedTask(write.id);
            }
            continue;
        }
        if (write.action != Action::Create) {
            continue;
        }
        // Read without a test, so the results must run parallel to the writes and hold a record
        // for each create.
        const StoredRecord& record = *results_[i];
        if (write.kind == "Class") {
            checkClass(record);
        } else if (write.kind == "ClassMember") {
            checkMembership(record);
        } else if (write.kind == "TaskCompletion") {
            if (const auto taskId = checkCopy(record)) {
                handOuts.insert(*taskId);
            }
        }
    }
    // By now every created copy has passed checkCopy, so a copy for the wrong person is reported
    // as forbidden before a missing one is reported as a conflict.
    for (const std::string& taskId : handOuts) {
        checkHandOut(taskId);
    }
}

bool ClassroomInvariants::isClassCode(const std::string& code)
{
    return code.size() == 5 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

void ClassroomInvariants::checkClass(const StoredRecord& theClass)
{
    const std::string code = RecordKeys::text(theClass, "classCode");
    if (!isClassCode(code)) {
        throw ApiError::invalidValue("a class code is five capital letters A to Z");
    }
    // The new class is already in the store and counts as 1; a count of 2 means another class has
    // the code.
    if (facts_.classesWithCode(code) > 1) {
        throw ApiError::conflict("the class code " + code + " is taken; draw another");
    }
    if (facts_.classesOfTeacher(userId_) > 1) {
        throw ApiError::forbidden("a teacher has one class");
    }
}

void ClassroomInvariants::checkMembership(const StoredRecord& membership)
{
    const auto classId = RecordKeys::refId(membership, "theClass", "Class");
    const auto student = RecordKeys::refId(membership, "theStudent", "User");
    if (!classId || !student) {
        throw ApiError::forbidden("a membership names its class and its student");
    }
    if (facts_.membershipCount(*classId, *student) > 1) {
        throw ApiError::conflict("already a member of this class");
    }
    // "theParent" may be left out. When it is given it must match, so a parent named for a student
    // who has none is refused too.
    if (membership.data.count("theParent") &&
        RecordKeys::refId(membership, "theParent", "User") != facts_.firstParent(*student)) {
        throw ApiError::forbidden("\"theParent\" is the student's first parent");
    }
    // A joining student must arrive with the copies due for every task of the class. A task added
    // after the app read the list has no copy for them yet and ends the join here.
    for (const StoredRecord& task : facts_.tasksOfClass(*classId)) {
        if (!hasDueCopies(task, *student)) {
            throw ApiError::conflict("the class's tasks changed while joining; join again");
        }
    }
}

std::optional<std::string> ClassroomInvariants::checkCopy(const StoredRecord& copy)
{
    const auto taskId = RecordKeys::refId(copy, "task", "Task");
    const auto task = taskId ? facts_.find("Task", *taskId) : std::nullopt;
    if (!task) {
        throw ApiError::conflict("the task of a new copy no longer exists");
    }
    const auto classId = RecordKeys::refId(*task, "myClass", "Class").value_or("");
    const auto asignee = RecordKeys::refId(copy, "asignee", "User").value_or("");
    // The presence of "theStudent" tells the two sorts of copy apart: with it the assignee is the
    // parent and the points are the child's, without it the assignee is the student.
    const bool parents = copy.data.count("theStudent") > 0;
    const auto student =
        parents ? RecordKeys::refId(copy, "theStudent", "User").value_or("") : asignee;
    // Membership is asked first because dueCopies is given only a task and a student. For anyone
    // outside the class the list stays empty and the copy is refused below.
    const auto due = facts_.membershipCount(classId, student) > 0
                         ? facts_.dueCopies(*task, student)
                         : std::vector<ClassroomFacts::DueCopy>{};
    const bool isDue = std::any_of(due.begin(), due.end(), [&](const auto& copyDue) {
        return copyDue.asignee == asignee && copyDue.student == (parents ? student : "");
    });
    if (!isDue) {
        throw ApiError::forbidden("a task copy goes only to a student of the task's class or to "
                                  "the student's first parent, as the task is for");
    }
    if (facts_.copyCount(*taskId, asignee, parents ? student : "") > 1) {
        throw ApiError::conflict("this task was handed out to them already");
    }
    // Copies made by someone other than the teacher, such as a student who joins, are no hand-out,
    // so they do not oblige the caller to cover the whole class.
    const auto theClass = facts_.find("Class", classId);
    const bool teaches = theClass && RecordKeys::refId(*theClass, "teacher", "User") == userId_;
    return teaches ? taskId : std::nullopt;
}

void ClassroomInvariants::checkHandOut(const std::string& taskId)
{
    const auto task = facts_.find("Task", taskId);
    const auto classId = task ? RecordKeys::refId(*task, "myClass", "Class") : std::nullopt;
    // The loop has items only when a class id was found, which needs the task, so `*task` holds a
    // record inside it.
    for (const StoredRecord& membership :
         classId ? facts_.membershipsOfClass(*classId) : std::vector<StoredRecord>{}) {
        const auto student = RecordKeys::refId(membership, "theStudent", "User");
        if (student && !hasDueCopies(*task, *student)) {
            throw ApiError::conflict("the class changed during the hand-out; hand it out again");
        }
    }
}

void ClassroomInvariants::checkDeletedTask(const std::string& taskId)
{
    // The batch's writes are all done by now, so copies deleted in the same batch no longer count,
    // whichever came first in it.
    if (facts_.copiesOfTask(taskId) > 0) {
        throw ApiError::conflict("a task is deleted together with all of its copies");
    }
}

bool ClassroomInvariants::hasDueCopies(const StoredRecord& task, const std::string& studentId)
{
    const auto due = facts_.dueCopies(task, studentId);
    // An empty list of due copies passes, as nothing is missing then.
    return std::all_of(due.begin(), due.end(), [&](const auto& copy) {
        return facts_.copyCount(task.id, copy.asignee, copy.student) > 0;
    });
}

} // namespace quillora::server
