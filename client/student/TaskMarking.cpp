#include "student/TaskMarking.h"

#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "model/WriteBatch.h"

#include <cmath>
#include <limits>

namespace {

bool isNotFound(const StoreError& error)
{
    return error.code() == QStringLiteral("not_found");
}

} // namespace

void TaskMarking::markTask(const Record& task, bool wasCompleted, Completion done)
{
    std::make_shared<TaskMarking>(task, wasCompleted, std::move(done))->findCopy();
}

qint64 TaskMarking::pointsOf(const Record& task)
{
    bool ok = false;
    const double points = task.text(Key::points).toDouble(&ok);
    // Points are whole numbers well within 32 bits; anything else is no number of points.
    if (!ok || !std::isfinite(points) ||
        std::abs(points) > double(std::numeric_limits<qint32>::max())) {
        return 0;
    }
    return static_cast<qint64>(points);
}

TaskMarking::TaskMarking(Record taskToMark, bool completedBefore, Completion completion)
    : task(std::move(taskToMark)), wasCompleted(completedBefore), done(std::move(completion))
{}

void TaskMarking::findCopy()
{
    Query own(Kind::TaskCompletion);
    own.whereEqual(Key::task, task).whereEqual(Key::asignee, ObjectStore::shared().sessionUser());
    ObjectStore::shared().findFirst(
        own, [self = shared_from_this()](Record found, StoreError error) {
            if (error) {
                self->finish(isNotFound(error) ? Outcome::NothingToMark : Outcome::Failed, error);
                return;
            }
            self->copy = found;
            self->findMembership();
        });
}

void TaskMarking::findMembership()
{
    const Record user = ObjectStore::shared().sessionUser();
    // A parent's copy earns points for the child it names.
    const Record student =
        user.text(Key::role) == Role::Student ? user : copy.reference(Key::theStudent);
    const Record theClass = task.reference(Key::myClass);
    if (student.isNull() || theClass.isNull()) {
        write();
        return;
    }
    Query membershipQuery(Kind::ClassMember);
    membershipQuery.whereEqual(Key::theClass, theClass).whereEqual(Key::theStudent, student);
    ObjectStore::shared().findFirst(membershipQuery,
                                    [self = shared_from_this()](Record found, StoreError error) {
                                        if (error && !isNotFound(error)) {
                                            // Without knowing the membership, the flag alone would
                                            // lose the points.
                                            self->finish(Outcome::Failed, error);
                                            return;
                                        }
                                        self->membership = found;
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
    const qint64 points = pointsOf(task);
    if (!membership.isNull() && points != 0) {
        // The store adds to what it holds now, so overlapping markings both count. Taking
        // points away stops at 0; adding has no bound.
        if (wasCompleted) {
            membership.increment(Key::pointsEarned, -points, 0);
        } else {
            membership.increment(Key::pointsEarned, points);
        }
        batch.save(membership);
    }
    ObjectStore::shared().saveAll(batch, [self = shared_from_this()](bool, StoreError error) {
        if (!error) {
            self->finish(Outcome::Marked);
        } else if (error.code() == QStringLiteral("conflict")) {
            // Already marked elsewhere; the store has reloaded both records.
            self->finish(Outcome::NothingToMark, error);
        } else {
            self->forgetChanges(error);
        }
    });
}

void TaskMarking::forgetChanges(const StoreError& error)
{
    // Nothing was stored. Kept, the changes would go out with the next save of either
    // record, and marking again would move the points twice.
    copy.discardChanges();
    membership.discardChanges();
    auto remaining = std::make_shared<int>(membership.isNull() ? 1 : 2);
    const auto reloaded = [self = shared_from_this(), remaining, error](Record, StoreError) {
        if (--*remaining == 0) {
            self->finish(Outcome::Failed, error);
        }
    };
    ObjectStore::shared().reloadRecord(copy, reloaded);
    if (!membership.isNull()) {
        ObjectStore::shared().reloadRecord(membership, reloaded);
    }
}

void TaskMarking::finish(Outcome outcome, const StoreError& error)
{
    if (done) {
        done(outcome, error);
    }
}
