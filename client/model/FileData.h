#pragma once

#include "model/PendingWrites.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// The shared state behind StoredFile handles.
class FileData
{
public:
    QString name;
    QString id; // empty until saved
    QByteArray bytes;
    bool bytesAvailable = false; // made here, or downloaded and kept by the cache
    bool saving = false;
    QList<std::function<void()>> afterSave; // run when the upload under way ends
    PendingWrites pendingWrites;            // the upload, while not yet answered
};
