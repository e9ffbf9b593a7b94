#include "model/TaskAssignment.h"

#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "model/WriteBatch.h"

#include <QSet>
#include <memory>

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

const QString conflict = QStringLiteral("conflict");

// The copies of a task, as the hand-out and the deletion read and check them.
Query copiesOf(const Record& task)
{
    return Query(Kind::TaskCompletion).whereEqual(Key::task, task);
}

// Who already holds a copy: the assignee's id, and the named student's id on a parent's copy.
QString holderOf(const Record& copy)
{
    return copy.reference(Key::asignee).objectId() + QLatin1Char('/') +
           copy.reference(Key::theStudent).objectId();
}

QString holderOf(const Record& assignee, const Record& theStudent)
{
    return assignee.objectId() + QLatin1Char('/') + theStudent.objectId();
}

// One try of the hand-out: the class's members and the task's copies, read side by side, then
// (for tasks for parents) every student's first parent in one query; then the batch of the
// copies still missing.
struct HandOut : std::enable_shared_from_this<HandOut>
{
    Record task;
    Record myClass;
    bool forStudents = false;
    bool forParents = false;
    int triesLeft = taskWriteTries;
    std::function<void(StoreError)> done;

    // Of the try under way.
    QList<Record> students;
    QList<Record> parents; // by student, none where the student has no link
    QList<Record> copies;
    int waiting = 0;
    StoreError failure;

    void read()
    {
        --triesLeft;
        students.clear();
        parents.clear();
        copies.clear();
        failure = StoreError();
        waiting = 2;
        auto self = shared_from_this();
        ObjectStore::shared().findAll(copiesOf(task),
                                      [self](QList<Record> found, StoreError error) {
                                          self->copies = found;
                                          self->answered(error);
                                      });
        // The class's members are those with a membership: the store hands a task to them,
        // and to no one else, whoever else the "students" relation names.
        ObjectStore::shared().findAll(
            Query(Kind::ClassMember).whereEqual(Key::theClass, myClass),
            [self](QList<Record> memberships, StoreError error) {
                for (const Record& membership : std::as_const(memberships)) {
                    const Record student = membership.reference(Key::theStudent);
                    if (!student.isNull() && !self->students.contains(student)) {
                        self->students.append(student);
                    }
                }
                self->parents = QList<Record>(self->students.size());
                if (!error && self->forParents && !self->students.isEmpty()) {
                    self->findParents();
                }
                self->answered(error);
            });
    }

    void findParents()
    {
        // One query per thousand students (as many values as a query may list), not one each.
        constexpr qsizetype perQuery = 1000;
        auto self = shared_from_this();
        for (qsizetype first = 0; first < students.size(); first += perQuery) {
            ++waiting;
            Query links(Kind::Parenthood);
            links.whereContainedIn(Key::child, students.mid(first, perQuery));
            ObjectStore::shared().findAll(links, [self](QList<Record> found, StoreError error) {
                self->keepFirstParents(found);
                self->answered(error);
            });
        }
    }

    // Only the first link of each student the store returns counts (in its natural order, as
    // one query per student would find it): a student with two parents gives a copy to one.
    void keepFirstParents(const QList<Record>& links)
    {
        for (const Record& link : links) {
            const qsizetype i = students.indexOf(link.reference(Key::child));
            if (i >= 0 && parents.at(i).isNull()) {
                parents[i] = link.reference(Key::parent);
            }
        }
    }

    void answered(const StoreError& error)
    {
        if (error) {
            failure = error;
        }
        if (--waiting > 0) {
            return;
        }
        if (failure) {
            done(failure);
        } else {
            write();
        }
    }

    void write()
    {
        QSet<QString> held;
        for (const Record& copy : std::as_const(copies)) {
            held.insert(holderOf(copy));
        }
        WriteBatch batch;
        for (qsizetype i = 0; i < students.size(); ++i) {
            const Record& student = students.at(i);
            const Record& parent = parents.at(i);
            const bool studentHasOne = held.contains(holderOf(student, Record()));
            const bool parentHasOne = !parent.isNull() && held.contains(holderOf(parent, student));
            assignTaskToStudent(batch, task, student, parent, forStudents && !studentHasOne,
                                forParents && !parentHasOne);
        }
        if (batch.isEmpty()) {
            done(StoreError()); // everyone holds the copies due already
            return;
        }
        // Made against the copies read: a copy made meanwhile (a join, another hand-out)
        // turns this write stale rather than into a second copy.
        batch.requireCount(copiesOf(task), static_cast<int>(copies.size()));
        auto self = shared_from_this();
        ObjectStore::shared().saveAll(batch, [self](bool, StoreError error) {
            if (error.code() == conflict && self->triesLeft > 0) {
                self->read();
            } else {
                self->done(error);
            }
        });
    }
};

// One try of the deletion: the copies read, then the task and all of them removed together.
void deleteTask(const Record& task, int triesLeft, std::function<void(StoreError)> done)
{
    ObjectStore::shared().findAll(
        copiesOf(task), [task, triesLeft, done](QList<Record> found, StoreError error) {
            if (error) {
                done(error); // without the copies, deleting the task would strand them
                return;
            }
            WriteBatch batch;
            batch.requireCount(copiesOf(task), static_cast<int>(found.size()));
            for (const Record& copy : found) {
                batch.remove(copy);
            }
            batch.remove(task);
            const bool noCopies = found.isEmpty();
            ObjectStore::shared().saveAll(
                batch, [task, triesLeft, noCopies, done](bool, StoreError failure) {
                    if (failure.code() == conflict && triesLeft > 1) {
                        deleteTask(task, triesLeft - 1, done);
                    } else if (failure.code() == QStringLiteral("not_found") && noCopies) {
                        // The task and its copies are gone already, as asked: the deletion was
                        // stored although its answer was lost, or another phone made it.
                        done(StoreError());
                    } else {
                        done(failure);
                    }
                });
        });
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
    handOut->myClass = myClass;
    handOut->forStudents = forStudents;
    handOut->forParents = forParents;
    handOut->done = std::move(done);
    handOut->read();
}

void deleteTaskWithCompletions(const Record& task, std::function<void(StoreError)> done)
{
    deleteTask(task, taskWriteTries, std::move(done));
}
