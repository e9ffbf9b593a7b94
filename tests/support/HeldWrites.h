#pragma once

#include "server/storage/sqlite/SqliteDatabase.h"

#include <QString>
#include <QStringList>

// Holds every write of a SQLite store up, as a long transaction elsewhere would, while its
// reads go on: a write the app sends waits in the store until release(), and is applied
// then, whether or not the app still waits for its answer.
class HeldWrites
{
public:
    explicit HeldWrites(const QString& databaseFile);
    ~HeldWrites();
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

    void release();

    // The ids of the records of `kind` in the store's file, read behind the server's back.
    static QStringList storedIds(const QString& databaseFile, const QString& kind);

private:
    quillora::server::storage::SqliteDatabase db;
    bool held = true;
};
