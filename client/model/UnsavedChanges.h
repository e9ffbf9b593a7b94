#pragma once

#include "model/Record.h"

#include <QList>
#include <functional>

// A refused batch leaves its records with their changes unsaved, so that a screen could
// try again. A screen that gives up instead drops them here: otherwise the next ordinary
// save of such a record would send them after all (a claim's spending of points with a
// membership's next change, say).
class UnsavedChanges
{
public:
    // Drops the records' changes not yet stored and reloads them, so they show what the
    // store holds; then runs once they have all answered (whatever the outcome).
    static void discard(const QList<Record>& records, std::function<void()> then);
};
