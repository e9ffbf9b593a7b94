/*
 * Drops the local changes of stored records, then reloads them and counts the answers down to one
 * final call.
 */
#include "UnsavedChanges.h"

#include "model/HandleAccess.h"
#include "model/ObjectStore.h"

#include <memory>

void UnsavedChanges::discard(const QList<Record>& records, std::function<void()> then)
{
    QList<Record> stored;
    for (const Record& record : records) {
        if (!record.isNull() && !record.isNew()) {
            HandleAccess::data(record)->takeChanges();
            stored.append(record);
        }
    }
    // Without a reload no answer would ever arrive to run the callback.
    if (stored.isEmpty()) {
        then();
        return;
    }
    // Shared by all the callbacks: three records count 2, 1, 0, in whatever order they answer.
    auto remaining = std::make_shared<qsizetype>(stored.size());
    for (const Record& record : stored) {
        ObjectStore::shared().reloadRecord(record, [remaining, then](Record, StoreError) {
            if (--*remaining == 0) {
                then();
            }
        });
    }
}
