#pragma once

#include "model/Query.h"
#include "model/Record.h"

#include <QList>
#include <QString>
#include <functional>

class StoreError;
class WriteBatch;

// A student joining a class by its code, all or nothing and once. The class is found by
// its code in capitals; then one write batch adds the student to the class's "students"
// and the class to the student's "classes", creates the student's ClassMember with 0
// points and hands the student every task the class has (assignTaskToStudent, with the
// student's first parent). The batch checks at the store that the student is not in the
// class yet, so a second join of the same class, from a double press or another phone,
// changes nothing; and that the class still has the tasks read, so a task set meanwhile
// is not missed. When the store refuses the batch as stale and the student is still not
// in the class (a task or a parent link came meanwhile), the join reads again and tries
// again, up to maxTries in all. A join that fails anywhere leaves the store and the
// records in memory as they were.
class ClassJoin
{
public:
    enum class Outcome
    {
        Joined,
        NoSuchClass,   // no class has that code
        AlreadyMember, // the student was in the class already, or got there meanwhile
        Unreachable,   // the store did not answer, and nothing was stored
        Unsettled,     // the join was sent and no answer came: it may be stored
        Failed         // the store answered with an error
    };
    // theClass is set for Joined.
    using Done = std::function<void(Outcome outcome, const Record& theClass)>;

    // Runs the join for the typed code; done runs once, on the main thread.
    static void start(const QString& code, const Record& student, Done done);

    // The query that finds the student among the class's "students".
    static Query membershipOf(const Record& theClass, const Record& student);

    // Writes tried before a join that keeps meeting a changing class gives up.
    static constexpr int maxTries = 3;

private:
    struct Plan
    {
        Record theClass;
        Record student;
        QList<Record> tasks;
        Record parent; // none when the student has no parent link
    };

    // triesLeft: the writes still allowed; with none left, a student not yet in the class
    // ends the join as failed.
    static void checkMembership(const Record& theClass, const Record& student, int triesLeft,
                                Done done);
    static void gather(const Record& theClass, const Record& student, int triesLeft, Done done);
    static void commit(const Plan& plan, int triesLeft, Done done);
    static void stage(const Plan& plan, WriteBatch& batch);
    static void unstage(const Plan& plan);
    static Outcome failure(const StoreError& error);
};
