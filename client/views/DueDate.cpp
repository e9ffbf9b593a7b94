/*
 * Converts to local time before formatting, so the day can differ from UTC's.
 */
#include "views/DueDate.h"

QString DueDate::dayText(const QDateTime& dueDate)
{
    return dueDate.toLocalTime().toString(QStringLiteral("MM/dd"));
}

QString DueDate::dueText(const QDateTime& dueDate)
{
    return QStringLiteral("Due: %1").arg(dayText(dueDate));
}
