#include "student/ClassJoin.h"

#include "model/ObjectStore.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "model/StoreError.h"
#include "model/TaskAssignment.h"
#include "model/WriteBatch.h"

#include <memory>
#include <optional>

namespace {

const QString notFound = QStringLiteral("not_found");
const QString conflict = QStringLiteral("conflict");

} // namespace

void ClassJoin::start(const QString& code, const Record& student, Done done)
{
    if (student.isNull()) {
        done(Outcome::Failed, Record());
        return;
    }
    Query byCode(Kind::Class);
    byCode.whereEqual(Key::classCode, code.toUpper());
    ObjectStore::shared().findFirst(byCode, [student, done](Record theClass, StoreError error) {
        if (error && error.code() != notFound) {
            done(failure(error), Record());
        } else if (theClass.isNull()) {
            done(Outcome::NoSuchClass, Record());
        } else {
            checkMembership(theClass, student, maxTries, done);
        }
    });
}

Query ClassJoin::membershipOf(const Record& theClass, const Record& student)
{
    Query members = theClass.relation(Key::students).relationQuery();
    members.whereEqual(Key::objectId, student.objectId());
    return members;
}

void ClassJoin::checkMembership(const Record& theClass, const Record& student, int triesLeft,
                                Done done)
{
    ObjectStore::shared().countAll(
        membershipOf(theClass, student),
        [theClass, student, triesLeft, done](int count, StoreError error) {
            // A failed count says nothing about membership.
            if (error) {
                done(failure(error), Record());
            } else if (count > 0) {
                done(Outcome::AlreadyMember, Record());
            } else if (triesLeft == 0) {
                done(Outcome::Failed, Record());
            } else {
                gather(theClass, student, triesLeft, done);
            }
        });
}

void ClassJoin::gather(const Record& theClass, const Record& student, int triesLeft, Done done)
{
    // The class's tasks and the student's first parent, asked side by side; the join goes
    // on once both have answered, and only if both could be read.
    struct Gathering
    {
        Plan plan;
        int pending = 2;
        std::optional<StoreError> error;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->plan.theClass = theClass;
    gathering->plan.student = student;
    const auto answered = [gathering, triesLeft, done] {
        if (--gathering->pending > 0) {
            return;
        }
        if (gathering->error) {
            done(failure(*gathering->error), Record());
        } else {
            commit(gathering->plan, triesLeft, done);
        }
    };

    Query tasks(Kind::Task);
    tasks.whereEqual(Key::myClass, theClass);
    ObjectStore::shared().findAll(tasks,
                                  [gathering, answered](QList<Record> found, StoreError error) {
                                      if (error) {
                                          gathering->error = error;
                                      }
                                      gathering->plan.tasks = found;
                                      answered();
                                  });

    Query firstParent(Kind::Parenthood);
    firstParent.whereEqual(Key::child, student);
    ObjectStore::shared().findFirst(firstParent,
                                    [gathering, answered](Record link, StoreError error) {
                                        if (error && error.code() != notFound) {
                                            gathering->error = error;
                                        }
                                        gathering->plan.parent = link.reference(Key::parent);
                                        answered();
                                    });
}

void ClassJoin::commit(const Plan& plan, int triesLeft, Done done)
{
    WriteBatch batch;
    // Checked at the store, in the same transaction as the writes: whoever joins first
    // makes the only membership, and the copies cover every task the class has then.
    batch.requireCount(membershipOf(plan.theClass, plan.student), 0);
    batch.requireCount(Query(Kind::Task).whereEqual(Key::myClass, plan.theClass),
                       static_cast<int>(plan.tasks.size()));
    stage(plan, batch);
    ObjectStore::shared().saveAll(batch, [plan, triesLeft, done](bool saved, StoreError error) {
        if (saved) {
            done(Outcome::Joined, plan.theClass);
            return;
        }
        unstage(plan);
        if (error.code() != conflict) {
            done(failure(error), Record());
            return;
        }
        // Stale: either the student got in meanwhile (a double press, another phone) or
        // the class changed under the join (a new task, a parent link). Counting the
        // membership again tells them apart.
        checkMembership(plan.theClass, plan.student, triesLeft - 1, done);
    });
}

void ClassJoin::stage(const Plan& plan, WriteBatch& batch)
{
    Record theClass = plan.theClass;
    Record student = plan.student;
    theClass.relation(Key::students).relationAdd(student);
    batch.save(theClass);
    student.relation(Key::classes).relationAdd(theClass);
    batch.save(student);

    Record member(Kind::ClassMember);
    member.set(Key::theClass, theClass);
    member.set(Key::theStudent, student);
    if (!plan.parent.isNull()) {
        member.set(Key::theParent, plan.parent);
    }
    member.set(Key::pointsEarned, 0);
    batch.save(member);

    for (const Record& task : plan.tasks) {
        assignTaskToStudent(batch, task, student, plan.parent, task.boolean(Key::forStudents),
                            task.boolean(Key::forParents));
    }
}

void ClassJoin::unstage(const Plan& plan)
{
    // A batch that failed on its way keeps its changes for the records' next save; the
    // additions must not ride along with a later save of the class or the account, which
    // would make half a join.
    plan.theClass.relation(Key::students).relationTakeBack(plan.student);
    plan.student.relation(Key::classes).relationTakeBack(plan.theClass);
}

ClassJoin::Outcome ClassJoin::failure(const StoreError& error)
{
    if (error.leavesOutcomeUnknown()) {
        return Outcome::Unsettled;
    }
    const QString code = error.code();
    return code == QStringLiteral("network") || code == QStringLiteral("timeout")
               ? Outcome::Unreachable
               : Outcome::Failed;
}
