#pragma once

#include "model/Record.h"

#include <QList>
#include <functional>

// How a task reaches the people who complete it, and how it leaves them again.
// A task is handed out as one TaskCompletion per assignee: the student's own copy,
// and a copy for the student's first linked parent that names the student.

// Hands `task` to one student: the student's own copy when `forStudents`, and a copy
// for the student's first parent when `forParents`. Fire and forget: nothing is
// reported, a failed parent lookup simply gives no parent copy.
void assignTaskToStudent(const Record& task, const Record& student, bool forStudents,
                         bool forParents);

// Hands a newly created task to every student of `myClass`: first every student's own
// copy in roster order, then every parent lookup in roster order. A failed roster
// query hands out nothing.
void assignTaskToClass(const Record& task, const Record& myClass, bool forStudents,
                       bool forParents);

// Deletes every copy of `task` and then the task itself, without waiting for the
// copies. `done` runs once the task's own deletion has answered, whatever the result.
void deleteTaskWithCompletions(const Record& task, std::function<void()> done);
