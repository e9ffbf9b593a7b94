#pragma once

#include "model/Query.h"
#include "model/Record.h"

#include <QString>

// A to-many set of records held under one key of a record. Members are only ever added.
class Relation
{
public:
    Relation(const Record& holder, const QString& key);

    // Stored by the holder's next saveRecord (a new member is saved first).
    void relationAdd(const Record& member);
    // Takes back an addition that is not stored yet, so that no later save of the holder
    // stores it; an addition already stored stays.
    void relationTakeBack(const Record& member);
    // The members; narrow further with whereEqual.
    Query relationQuery() const;

private:
    Record holder;
    QString key;
};
