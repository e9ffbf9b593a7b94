#include "model/RecordCache.h"

#include "model/HandleAccess.h"
#include "model/ValueCodec.h"

Record RecordCache::resolve(const QString& kind, const QString& objectId)
{
    QSharedPointer<RecordData>& slot = records[keyOf(kind, objectId)];
    if (!slot) {
        slot = QSharedPointer<RecordData>::create(kind);
        slot->objectId = objectId;
    }
    return HandleAccess::record(slot);
}

Record RecordCache::absorb(const QJsonObject& json)
{
    const QString kind = json.value(QStringLiteral("kind")).toString();
    const QString objectId = json.value(QStringLiteral("objectId")).toString();
    if (kind.isEmpty() || objectId.isEmpty()) {
        return {};
    }
    // The instance is in the map before its data is decoded, so a reference back to this record
    // can find the same one.
    Record record = resolve(kind, objectId);
    HandleAccess::data(record)->absorb(json, *this);
    return record;
}

void RecordCache::apply(const StoreEvent& event)
{
    const auto held = records.constFind(keyOf(event.kind, event.objectId));
    if (held == records.cend()) {
        return;
    }
    const QSharedPointer<RecordData> data = *held;
    if (event.operation == StoreEvent::Operation::Deleted) {
        data->deleted = true;
        return;
    }
    const QDateTime updatedAt =
        ValueCodec::decode(event.record.value(QStringLiteral("updatedAt")), *this).toDateTime();
    if (data->dataAvailable && data->updatedAt.isValid() && updatedAt.isValid() &&
        updatedAt < data->updatedAt) {
        return; // an answer that came first brought a later state
    }
    data->absorb(event.record, *this);
}

void RecordCache::adopt(const Record& record)
{
    const QSharedPointer<RecordData> data = HandleAccess::data(record);
    data->storedHere = true;
    QSharedPointer<RecordData>& slot = records[keyOf(data->kind, data->objectId)];
    if (slot && slot != data) {
        // The store's event of it came before the write's answer: the instance made of the
        // event is the same record, and it too was stored here.
        slot->storedHere = true;
    }
    slot = data;
}

StoredFile RecordCache::resolveFile(const QString& name, const QString& id)
{
    QSharedPointer<FileData>& slot = files[id];
    if (!slot) {
        slot = QSharedPointer<FileData>::create();
        slot->name = name;
        slot->id = id;
    }
    return HandleAccess::file(slot);
}

void RecordCache::adoptFile(const StoredFile& file)
{
    const QSharedPointer<FileData> data = HandleAccess::data(file);
    files.insert(data->id, data);
}

void RecordCache::clear()
{
    records.clear();
    files.clear();
}

QString RecordCache::keyOf(const QString& kind, const QString& objectId)
{
    return kind + QLatin1Char('/') + objectId;
}
