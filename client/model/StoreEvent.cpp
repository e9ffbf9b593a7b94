/*
 * Turns one parsed server-sent event into a record change, or into nothing when a part is missing
 * or contradicts another. The event's type gives the operation, its id the sequence number, and
 * its JSON data the rest. The change is returned only after the last check, so a caller never gets
 * a half-filled one.
 */
#include "model/StoreEvent.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

std::optional<StoreEvent::Operation> operationNamed(const QString& type)
{
    if (type == QStringLiteral("created")) {
        return StoreEvent::Operation::Created;
    }
    if (type == QStringLiteral("updated")) {
        return StoreEvent::Operation::Updated;
    }
    if (type == QStringLiteral("deleted")) {
        return StoreEvent::Operation::Deleted;
    }
    return std::nullopt;
}

} // namespace

std::optional<StoreEvent> StoreEvent::from(const EventStreamParser::Event& event)
{
    const std::optional<Operation> operation = operationNamed(event.type);
    bool numbered = false;
    // An empty id, "12a" or a number beyond 64 bits leaves numbered false; "0" parses but is
    // refused below, so accepted sequences start at 1.
    const qint64 sequence = event.id.toLongLong(&numbered);
    if (!operation || !event.hasId || !numbered || sequence <= 0) {
        return std::nullopt;
    }
    QJsonParseError problem;
    const QJsonDocument document = QJsonDocument::fromJson(event.data, &problem);
    if (problem.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    StoreEvent change;
    change.operation = *operation;
    change.sequence = sequence;
    // A missing or wrongly typed value reads as empty here, which the checks below rely on.
    change.kind = document.object().value(QStringLiteral("kind")).toString();
    change.objectId = document.object().value(QStringLiteral("id")).toString();
    change.record = document.object().value(QStringLiteral("record")).toObject();
    // The record of a read, whether bare or in the read's envelope.
    if (change.record.contains(QStringLiteral("record"))) {
        // {"record": {"kind": "Task"}} becomes {"kind": "Task"}; one level is unwrapped.
        change.record = change.record.value(QStringLiteral("record")).toObject();
    }
    if (change.kind.isEmpty() || change.objectId.isEmpty()) {
        return std::nullopt;
    }
    const bool recordMatches =
        change.record.value(QStringLiteral("kind")).toString() == change.kind &&
        change.record.value(QStringLiteral("objectId")).toString() == change.objectId;
    if (change.operation != Operation::Deleted && !recordMatches) {
        return std::nullopt; // a change must carry the record it is about
    }
    if (change.operation == Operation::Deleted) {
        change.record = {};
    }
    return change;
}
