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

namespace {

// The first parent of every student, found side by side; then the batch of copies.
struct HandOut
{
    Record task;
    QList<Record> students;
    QList<Record> parents; // by student, none where the student has no link
    bool forStudents = false;
    bool forParents = false;
    int waiting = 0;
    StoreError failure;
    std::function<void(StoreError)> done;

    void write() const
    {
        WriteBatch batch;
        for (qsizetype i = 0; i < students.size(); ++i) {
            assignTaskToStudent(batch, task, students.at(i), parents.at(i), forStudents,
                                forParents);
        }
        if (batch.isEmpty()) {
            done(StoreError());
            return;
        }
        ObjectStore::shared().saveAll(
            batch, [finished = done](bool, StoreError error) { finished(error); });
    }
};

void findParents(const std::shared_ptr<HandOut>& handOut)
{
    handOut->parents = QList<Record>(handOut->students.size());
    handOut->waiting = static_cast<int>(handOut->students.size());
    for (qsizetype i = 0; i < handOut->students.size(); ++i) {
        // Only the first link the store returns counts: a student with two parents gives a
        // copy to one of them.
        Query firstParent("Parenthood");
        firstParent.whereEqual("child", QVariant::fromValue(handOut->students.at(i)));
        ObjectStore::shared().findFirst(firstParent, [handOut, i](Record link, StoreError error) {
            if (error && error.code() != QStringLiteral("not_found")) { // not found: no parent
                handOut->failure = error;
            } else if (!link.isNull()) {
                handOut->parents[i] = link.reference("parent");
            }
            if (--handOut->waiting == 0) {
                if (handOut->failure) {
                    handOut->done(handOut->failure);
                } else {
                    handOut->write();
                }
            }
        });
    }
}

} // namespace

void assignTaskToClass(const Record& task, const Record& myClass, bool forStudents, bool forParents,
                       std::function<void(StoreError)> done)
{
    if (myClass.isNull() || (!forStudents && !forParents)) {
        done(StoreError());
        return;
    }
    auto handOut = std::make_shared<HandOut>();
    handOut->task = task;
    handOut->forStudents = forStudents;
    handOut->forParents = forParents;
    handOut->done = std::move(done);
    Query roster = myClass.relation("students").relationQuery();
    ObjectStore::shared().findAll(roster, [handOut](QList<Record> students, StoreError error) {
        if (error) {
            handOut->done(error);
            return;
        }
        handOut->students = students;
        if (handOut->forParents && !students.isEmpty()) {
            findParents(handOut);
        } else {
            handOut->parents = QList<Record>(students.size());
            handOut->write();
        }
    });
}

void deleteTaskWithCompletions(const Record& task, std::function<void(StoreError)> done)
{
    Query copies("TaskCompletion");
    copies.whereEqual("task", QVariant::fromValue(task));
    ObjectStore::shared().findAll(copies, [task, done](QList<Record> found, StoreError error) {
        if (error) {
            done(error); // without the copies, deleting the task would strand them
            return;
        }
        WriteBatch batch;
        for (const Record& copy : found) {
            batch.remove(copy);
        }
        batch.remove(task);
        ObjectStore::shared().saveAll(batch, [done](bool, StoreError failure) { done(failure); });
    });
}
