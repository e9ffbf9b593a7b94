#pragma once

#include "model/Record.h"
#include "model/StoreError.h"

#include <functional>
#include <memory>

// Marks the session user's copy of a task complete or incomplete and moves the task's
// points into or out of the class membership of the student concerned: the session user
// when a student, or the child the copy names when a parent. The flag and the points are
// one write to the store: both change or neither does, and only when the stored flag is
// still the one the person saw, so a marking made meanwhile on another phone moves no
// points a second time. The store adds the points itself, so markings that overlap both
// count; taking them away stops at 0.
class TaskMarking : public std::enable_shared_from_this<TaskMarking>
{
public:
    enum class Outcome
    {
        Marked,        // the flag and the points changed
        NothingToMark, // no copy of the person's, or it was already marked elsewhere
        Failed         // the store could not be asked or written: nothing changed
    };
    using Completion = std::function<void(Outcome, StoreError)>;

    // wasCompleted: the state the person saw, which the marking turns round.
    static void markTask(const Record& task, bool wasCompleted, Completion done);
    // The task's "points" as a whole number of points; 0 when the text is no number.
    static qint64 pointsOf(const Record& task);

    TaskMarking(Record taskToMark, bool completedBefore, Completion completion);

private:
    void findCopy();
    void findMembership();
    void write();
    void forgetChanges(const StoreError& error);
    void finish(Outcome outcome, const StoreError& error = StoreError());

    Record task;
    bool wasCompleted;
    Completion done;
    Record copy;
    Record membership; // none when the student has no membership in the task's class
};
