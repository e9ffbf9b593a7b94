#include "student/TaskMarking.h"

#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "model/WriteBatch.h"

namespace {

bool isNotFound(const StoreError& error)
{
    return error.code() == QStringLiteral("not_found");
}

} // namespace

void TaskMarking::markTask(const Record& task, bool wasCompleted, Completion done,
                           const Record& forStudent)
{
    std::make_shared<TaskMarking>(task, wasCompleted, std::move(done), forStudent)->findCopy();
}

TaskMarking::TaskMarking(Record taskToMark, bool completedBefore, Completion completion,
                         Record forStudent)
    : task(std::move(taskToMark)), wasCompleted(completedBefore), done(std::move(completion)),
      student(std::move(forStudent))
{}

void TaskMarking::readCopy(const Record& task, const Record& forStudent,
                           std::function<void(Record, StoreError)> done)
{
    Query own(Kind::TaskCompletion);
    own.whereEqual(Key::task, task).whereEqual(Key::asignee, ObjectStore::shared().sessionUser());
    if (!forStudent.isNull() && forStudent != ObjectStore::shared().sessionUser()) {
        own.whereEqual(Key::theStudent, forStudent);
    }
    ObjectStore::shared().findFirst(own, std::move(done));
}

void TaskMarking::findCopy()
{
    readCopy(task, student, [self = shared_from_this()](Record found, StoreError error) {
        if (error) {
            self->finish(isNotFound(error) ? Outcome::NothingToMark : Outcome::Failed, error);
            return;
        }
        self->copy = found;
        self->write();
    });
}

void TaskMarking::write()
{
    WriteBatch batch;
    // Only if the stored flag is still the one the person saw: a marking made meanwhile on
    // another phone has moved the points already.
    batch.requireCount(Query(Kind::TaskCompletion)
                           .whereEqual(Key::objectId, copy.objectId())
                           .whereEqual(Key::isCompleted, wasCompleted),
                       1);
    copy.set(Key::isCompleted, !wasCompleted);
    batch.save(copy);
    ObjectStore::shared().saveAll(batch, [self = shared_from_this()](bool, StoreError error) {
        if (!error) {
            self->reloadMembership();
        } else if (error.code() == QStringLiteral("conflict")) {
            // Already marked elsewhere; the store has reloaded the copy.
            self->finish(Outcome::NothingToMark, error);
        } else {
            self->forgetChanges(error);
        }
    });
}

void TaskMarking::reloadMembership()
{
    // The answer to the write holds the copy only; the points the store moved are read
    // afresh. The query's answer replaces what any screen holds of the membership.
    const Record user = ObjectStore::shared().sessionUser();
    const Record pointsHolder =
        user.text(Key::role) == Role::Student ? user : copy.reference(Key::theStudent);
    const Record theClass = task.reference(Key::myClass);
    if (pointsHolder.isNull() || theClass.isNull()) {
        finish(Outcome::Marked);
        return;
    }
    Query membership(Kind::ClassMember);
    membership.whereEqual(Key::theClass, theClass).whereEqual(Key::theStudent, pointsHolder);
    // The marking is stored whatever this read says; a screen that misses the new points
    // reads them when it next loads.
    ObjectStore::shared().findFirst(membership, [self = shared_from_this()](Record, StoreError) {
        self->finish(Outcome::Marked);
    });
}

void TaskMarking::forgetChanges(const StoreError& error)
{
    // Nothing was stored. Kept, the flag would go out with the next save of the copy, past
    // the check that the person saw the stored state.
    copy.discardChanges();
    ObjectStore::shared().reloadRecord(copy,
                                       [self = shared_from_this(), error](Record, StoreError) {
                                           self->finish(Outcome::Failed, error);
                                       });
}

void TaskMarking::finish(Outcome outcome, const StoreError& error)
{
    if (done) {
        done(outcome, error);
    }
}
