#pragma once

#include "model/Record.h"
#include "model/StoreError.h"

#include <functional>
#include <memory>

// Marks the session user's copy of a task complete or incomplete. The app sends only the
// copy's flag, and only while the stored flag is still the one the person saw, so a marking
// made meanwhile on another phone is not made twice. The store moves the points of the
// student concerned (the session user when a student, the child the copy names when a
// parent) in the same write; afterwards the membership is loaded again, so every screen
// holding it shows the points the store now holds.
class TaskMarking : public std::enable_shared_from_this<TaskMarking>
{
public:
    enum class Outcome
    {
        Marked,        // the flag changed, and the store moved the points with it
        NothingToMark, // no copy of the person's, or it was already marked elsewhere
        Failed         // the store could not be asked or written: nothing changed
    };
    using Completion = std::function<void(Outcome, StoreError)>;

    // wasCompleted: the state the person saw, which the marking turns round. forStudent: on
    // a parent's copy, the child it names, so that of a parent's copies of one task for two
    // children the one looked at is marked; none for a student's own copy.
    static void markTask(const Record& task, bool wasCompleted, Completion done,
                         const Record& forStudent = Record());

    // The session user's copy of `task` as the store holds it now (for a parent, the one
    // naming forStudent).
    static void readCopy(const Record& task, const Record& forStudent,
                         std::function<void(Record, StoreError)> done);

    TaskMarking(Record taskToMark, bool completedBefore, Completion completion,
                Record forStudent = Record());

private:
    void findCopy();
    void write();
    void reloadMembership();
    void forgetChanges(const StoreError& error);
    void finish(Outcome outcome, const StoreError& error = StoreError());

    Record task;
    bool wasCompleted;
    Completion done;
    Record student; // the child a parent's copy names, or none
    Record copy;
};
