#pragma once

#include "model/FileData.h"
#include "model/Record.h"
#include "model/RecordData.h"
#include "model/StoredFile.h"

#include <QSharedPointer>

// The store's way into the shared state behind Record and StoredFile handles, which the
// public interface keeps out of the screens' reach.
class HandleAccess
{
public:
    static QSharedPointer<RecordData> data(const Record& record) { return record.data; }
    static Record record(QSharedPointer<RecordData> data) { return Record(std::move(data)); }
    static QSharedPointer<FileData> data(const StoredFile& file) { return file.data; }
    static StoredFile file(QSharedPointer<FileData> data) { return StoredFile(std::move(data)); }
};
