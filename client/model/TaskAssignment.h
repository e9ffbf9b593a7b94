#pragma once

#include "model/Record.h"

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

// Hands a newly created task to every student of `myClass`: first every student's own
// copy in roster order, then every parent lookup in roster order. A failed roster
// query hands out nothing.
void assignTaskToClass(const Record& task, const Record& myClass, bool forStudents,
                       bool forParents);

// Deletes every copy of `task` and then the task itself, without waiting for the
// copies. `done` runs once the task's own deletion has answered, whatever the result.
void deleteTaskWithCompletions(const Record& task, std::function<void()> done);
