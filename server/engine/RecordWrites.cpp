/*
 * Applies one create, update or delete to a single record through the caller's StorageWriter, and
 * makes no access checks itself. Create and update share a path: a RecordEditor applies the
 * changes to the record in memory, the record is written, and storeMembers then takes what apply
 * returned.
 */
#include "server/engine/RecordWrites.h"

#include "server/engine/ApiError.h"
#include "server/engine/Clock.h"
#include "server/engine/RecordEditor.h"
#include "server/engine/Secrets.h"

namespace quillora::server {

using storage::StoredRecord;

namespace {

constexpr std::size_t objectIdLength = 10;

} // namespace

StoredRecord RecordWrites::create(storage::StorageWriter& writer, const std::string& kind,
                                  const RecordChanges& changes)
{
    StoredRecord record;
    record.kind = kind;
    // A random id can already be taken, so drawing repeats until the writer reports a free one.
    do {
        record.id = Secrets::randomId(objectIdLength);
    } while (writer.idExists(record.id));
    record.createdAt = record.updatedAt = Clock::nowMs();
    RecordEditor editor(writer);
    const auto applied = editor.apply(record, changes);
    writer.insertRecord(record);
    editor.storeMembers(record, applied);
    return record;
}

StoredRecord RecordWrites::update(storage::StorageWriter& writer, const std::string& kind,
                                  const std::string& id, const RecordChanges& changes)
{
    auto found = writer.findRecord(kind, id);
    if (!found) {
        throw ApiError::notFound(kind + " " + id + " does not exist");
    }
    StoredRecord record = std::move(*found);
    RecordEditor editor(writer);
    const auto applied = editor.apply(record, changes);
    // Set on every update, even one whose changes leave changedKeys empty.
    record.updatedAt = Clock::nowMs();
    writer.updateRecord(record, applied.changedKeys);
    editor.storeMembers(record, applied);
    return record;
}

void RecordWrites::remove(storage::StorageWriter& writer, const std::string& kind,
                          const std::string& id)
{
    const auto found = writer.findRecord(kind, id);
    if (!found) {
        throw ApiError::notFound(kind + " " + id + " does not exist");
    }
    writer.deleteRecord(*found);
}

} // namespace quillora::server
