#pragma once

#include <QDateTime>
#include <QString>

// How a task's due date reads in lists and on the task screen: day and month only, in the
// device's time zone.
class DueDate
{
public:
    DueDate() = delete;

    // "MM/dd", e.g. "03/01".
    static QString dayText(const QDateTime& dueDate);
    // "Due: MM/dd", the detail line of a task row.
    static QString dueText(const QDateTime& dueDate);
};
