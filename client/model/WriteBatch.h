#pragma once

#include "model/Query.h"
#include "model/Record.h"

#include <QList>

// Changes to several records that the store applies together or not at all, after
// checking that it still holds what the screen saw: a task copy not yet marked, a
// student not yet in a class. A value type, handed to ObjectStore::saveAll.
class WriteBatch
{
public:
    enum class Action
    {
        Save,
        Remove
    };
    struct Write
    {
        Action action;
        Record record;
    };
    struct Check
    {
        Query query;
        int count;
    };

    // The batch applies only if the query (its kind, equalities and relation; no order,
    // limit or include) finds exactly `count` records when the store runs it.
    void requireCount(const Query& query, int count);
    // The record's unsaved changes: created when new, else its set keys, relation
    // additions and increments. The records it refers to must be stored already.
    void save(const Record& record);
    void remove(const Record& record);

    bool isEmpty() const { return entries.isEmpty(); }
    const QList<Write>& writes() const { return entries; }
    const QList<Check>& checks() const { return conditions; }

private:
    QList<Write> entries;
    QList<Check> conditions;
};
