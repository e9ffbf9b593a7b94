#pragma once

#include "model/EventStreamParser.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// One change of a record as the store's event stream tells it: which record, what happened
// to it, and (unless it was deleted) the record as a read returns it to this session.
class StoreEvent
{
public:
    enum class Operation
    {
        Created,
        Updated,
        Deleted
    };

    Operation operation = Operation::Updated;
    qint64 sequence = 0; // the change log's number: it only grows
    QString kind;
    QString objectId;
    QJsonObject record; // empty for a deletion

    // The change a server-sent event carries, or nothing for an event of another type or
    // one whose id or data are not a change's.
    static std::optional<StoreEvent> from(const EventStreamParser::Event& event);
};
