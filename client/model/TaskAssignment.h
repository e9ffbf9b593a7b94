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

// Hands a stored task to every student of `myClass` in one write: every student's own copy
// and every first parent's copy, or none of them. `done` gets the error when the roster, a
// parent lookup or the write fails; nothing was stored then, and calling again is safe.
void assignTaskToClass(const Record& task, const Record& myClass, bool forStudents, bool forParents,
                       std::function<void(StoreError)> done);

// Deletes `task` with every copy of it in one write, or nothing when a step fails.
void deleteTaskWithCompletions(const Record& task, std::function<void(StoreError)> done);
