/*
 * Holds a record's values together with the changes still to be sent. Writes change values at once
 * and note the key or increment in unsaved; a save moves those into inFlight and, when it fails,
 * merges them back. absorb replaces the values with the server's and lays the local changes over
 * them, so an answer that arrives between a write and its save does not undo the write.
 */
#include "model/RecordData.h"

#include "model/RecordCache.h"
#include "model/ValueCodec.h"

#include <QJsonValue>
#include <algorithm>
#include <limits>
#include <utility>

RecordData::RecordData(QString kindName) : kind(std::move(kindName)) {}

bool RecordData::hasUnsavedChanges() const
{
    return isNew() || !unsaved.keys.isEmpty() || !unsaved.increments.isEmpty() ||
           !unsaved.relationAdds.isEmpty();
}

void RecordData::setValue(const QString& key, const QVariant& value)
{
    values.insert(key, value);
    unsaved.keys.insert(key);
    // A plain write replaces any increment not yet stored.
    unsaved.increments.remove(key);
}

void RecordData::addIncrement(const QString& key, qint64 by, std::optional<qint64> floor,
                              std::optional<qint64> min)
{
    // An absent or null value counts as 0.
    const qint64 current = values.value(key).toLongLong();
    const qint64 next = applyIncrement(current, {by, floor, std::nullopt});
    // A new record sends its whole data, and a key written since the last save is sent as a
    // value: in both cases the increment is simply the new value.
    if (isNew() || unsaved.keys.contains(key)) {
        setValue(key, QVariant::fromValue(next));
        return;
    }
    // Increments add up to one: 10 with by 3 and then by 4 reads 17 and sends by 7.
    Increment& pending = unsaved.increments[key];
    pending.by += by;
    if (floor) {
        pending.floor = floor;
    }
    if (min) {
        pending.min = min;
    }
    // Not setValue, which would mark the key as written and drop the increment.
    values.insert(key, QVariant::fromValue(next));
}

RecordData::Changes RecordData::takeChanges()
{
    return std::exchange(unsaved, Changes{});
}

void RecordData::restoreChanges(const Changes& sent)
{
    // Only the names go back; the next save reads the values current then.
    for (const QString& key : sent.keys) {
        unsaved.keys.insert(key);
    }
    for (auto it = sent.increments.begin(); it != sent.increments.end(); ++it) {
        if (unsaved.keys.contains(it.key())) {
            continue; // written since: the value already holds the increment
        }
        Increment& pending = unsaved.increments[it.key()];
        pending.by += it->by;
        if (!pending.floor) {
            pending.floor = it->floor;
        }
        if (!pending.min) {
            pending.min = it->min;
        }
    }
    for (auto it = sent.relationAdds.begin(); it != sent.relationAdds.end(); ++it) {
        // Older additions go first: [A] sent and [B] added meanwhile give [A, B].
        unsaved.relationAdds[it.key()] = it.value() + unsaved.relationAdds.value(it.key());
    }
}

void RecordData::absorb(const QJsonObject& json, RecordCache& cache)
{
    objectId = json.value(QStringLiteral("objectId")).toString(objectId);
    createdAt = ValueCodec::decode(json.value(QStringLiteral("createdAt")), cache).toDateTime();
    updatedAt = ValueCodec::decode(json.value(QStringLiteral("updatedAt")), cache).toDateTime();

    QVariantMap fresh;
    const QJsonObject data = json.value(QStringLiteral("data")).toObject();
    for (auto it = data.begin(); it != data.end(); ++it) {
        const QJsonObject tagged = it->toObject();
        if (tagged.value(QStringLiteral("type")).toString() == QStringLiteral("relation")) {
            relationKinds.insert(it.key(), tagged.value(QStringLiteral("kind")).toString());
            continue;
        }
        fresh.insert(it.key(), ValueCodec::decode(*it, cache));
    }
    // Keys written here and not stored yet keep their local values; an increment not yet
    // stored is re-applied on top of the server's value.
    for (const QString& key : unsaved.keys + inFlight.keys) {
        if (values.contains(key)) {
            fresh.insert(key, values.value(key));
        }
    }
    // The local value already holds the increments in flight and those added since. The server's
    // value may or may not hold the first, so adding them again could count them twice. With 10, 2
    // in flight and 3 unsaved, 15 stays.
    for (auto it = inFlight.increments.begin(); it != inFlight.increments.end(); ++it) {
        fresh.insert(it.key(), values.value(it.key()));
    }
    for (auto it = unsaved.increments.begin(); it != unsaved.increments.end(); ++it) {
        if (!inFlight.increments.contains(it.key())) {
            const qint64 base = fresh.value(it.key()).toLongLong();
            fresh.insert(it.key(), QVariant::fromValue(applyIncrement(base, *it)));
        }
    }
    // Replacing the whole map drops stored keys the server no longer sends.
    values = fresh;
    dataAvailable = true;
    deleted = false;
}

qint64 RecordData::applyIncrement(qint64 value, const Increment& increment)
{
    qint64 result = 0;
    // An overflow stops at the nearest limit; both operands then have the same sign, so by tells
    // which limit it is.
    if (__builtin_add_overflow(value, increment.by, &result)) {
        result = increment.by > 0 ? std::numeric_limits<qint64>::max()
                                  : std::numeric_limits<qint64>::min();
    }
    // 5 with by -8 and floor 0 gives -3 above, then 0 here.
    if (increment.floor) {
        result = std::max(result, *increment.floor);
    }
    return result;
}
