#pragma once

#include "model/Record.h"
#include "model/StoreError.h"

#include <QList>
#include <functional>

class WriteBatch;

// How a task reaches the people who complete it, and how it leaves them again.
// A task is handed out as one TaskCompletion per assignee: the student's own copy,
// and a copy for the student's first linked parent that names the student.

// Hands `task` to one student as part of `batch`, which stores every copy or none: the
// student's own copy when `forStudents`, and when `forParents` a copy for `parent` (the
// student's first linked parent, found beforehand; none gives no parent copy) that names
// the student.
void assignTaskToStudent(WriteBatch& batch, const Record& task, const Record& student,
                         const Record& parent, bool forStudents, bool forParents);

// Writes tried before a hand-out or a deletion that keeps meeting a changing class gives up.
inline constexpr int taskWriteTries = 3;

// Hands a stored task to every student of `myClass` (every student with a membership) in one
// write: the copies that are still missing of every student's own copy and every first
// parent's copy, or none of them. The write is checked at the store against the copies read;
// when the store refuses it as stale (a student joined, a parent linked, a copy was made
// meanwhile) the members, the parents and the copies are read again and the write tried
// again, up to taskWriteTries in all. `done`
// gets the error when a read or the last write fails; nothing of that write was stored,
// and calling again is safe: it makes only what is still missing.
void assignTaskToClass(const Record& task, const Record& myClass, bool forStudents, bool forParents,
                       std::function<void(StoreError)> done);

// Deletes `task` with every copy of it in one write, checked at the store against the copies
// read, so a copy made meanwhile is not left behind: on "conflict" the copies are read again
// and the write tried again, up to taskWriteTries in all. Nothing is deleted when a step
// fails. A task that is gone already, with no copy left, counts as deleted: pressed again
// after its answer was lost, the deletion finds it done.
void deleteTaskWithCompletions(const Record& task, std::function<void(StoreError)> done);
