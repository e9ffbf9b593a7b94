#pragma once

#include "model/FileData.h"
#include "model/Record.h"
#include "model/RecordData.h"
#include "model/StoreEvent.h"
#include "model/StoredFile.h"

#include <QHash>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>

// The identity map: one in-memory instance per stored record and per stored file, whatever
// brought it (a query, an include, a reload, a reference inside another record).
class RecordCache
{
public:
    // The instance for that record; a bare reference, not loaded yet, when it is not known.
    Record resolve(const QString& kind, const QString& objectId);
    // The instance for a record as the server sent it, filled with its data; a null handle
    // for an answer without kind or identifier.
    Record absorb(const QJsonObject& json);
    // Brings the instance of a changed record, if there is one, up to the store's state: takes
    // the record as the store sent it unless the instance holds a later state already, or
    // marks it deleted. A record not held here is not needed by anything shown.
    void apply(const StoreEvent& event);
    // A record that has just been stored for the first time.
    void adopt(const Record& record);
    StoredFile resolveFile(const QString& name, const QString& id);
    void adoptFile(const StoredFile& file);
    void clear();

private:
    static QString keyOf(const QString& kind, const QString& objectId);

    QHash<QString, QSharedPointer<RecordData>> records;
    QHash<QString, QSharedPointer<FileData>> files;
};
