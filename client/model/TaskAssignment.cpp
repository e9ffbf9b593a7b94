#include "model/TaskAssignment.h"

#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Relation.h"
#include "model/WriteBatch.h"

namespace {

Record studentCopy(const Record& task, const Record& student)
{
    Record copy("TaskCompletion");
    copy.set("task", task);
    copy.set("isCompleted", false);
    copy.set("asignee", student);
    return copy;
}

Record parentCopy(const Record& task, const Record& parent, const Record& student)
{
    Record copy("TaskCompletion");
    copy.set("task", task);
    copy.set("isCompleted", false);
    copy.set("asignee", parent);
    copy.set("theStudent", student);
    return copy;
}

// Only the first link the store returns counts: a student with two parents gives a
// copy to one of them.
void giveParentCopy(const Record& task, const Record& student)
{
    Query firstParent("Parenthood");
    firstParent.whereEqual("child", QVariant::fromValue(student));
    ObjectStore::shared().findFirst(firstParent, [task, student](Record link, StoreError error) {
        if (error || link.isNull()) {
            return;
        }
        Record parent = link.reference("parent");
        if (parent.isNull()) {
            return;
        }
        ObjectStore::shared().saveRecord(parentCopy(task, parent, student));
    });
}

} // namespace

void assignTaskToStudent(WriteBatch& batch, const Record& task, const Record& student,
                         const Record& parent, bool forStudents, bool forParents)
{
    if (forStudents) {
        batch.save(studentCopy(task, student));
    }
    if (forParents && !parent.isNull()) {
        batch.save(parentCopy(task, parent, student));
    }
}

void assignTaskToClass(const Record& task, const Record& myClass, bool forStudents, bool forParents)
{
    if (myClass.isNull() || (!forStudents && !forParents)) {
        return;
    }
    Query roster = myClass.relation("students").relationQuery();
    ObjectStore::shared().findAll(
        roster, [task, forStudents, forParents](QList<Record> students, StoreError error) {
            if (error) {
                return;
            }
            if (forStudents) {
                for (const Record& student : students) {
                    ObjectStore::shared().saveRecord(studentCopy(task, student));
                }
            }
            if (forParents) {
                for (const Record& student : students) {
                    giveParentCopy(task, student);
                }
            }
        });
}

void deleteTaskWithCompletions(const Record& task, std::function<void()> done)
{
    Query copies("TaskCompletion");
    copies.whereEqual("task", QVariant::fromValue(task));
    ObjectStore::shared().findAll(copies, [task, done](QList<Record> found, StoreError) {
        // A failed lookup deletes no copy, but the task goes all the same.
        for (const Record& copy : found) {
            ObjectStore::shared().deleteRecord(copy);
        }
        ObjectStore::shared().deleteRecord(task, [done](bool, StoreError) { done(); });
    });
}
