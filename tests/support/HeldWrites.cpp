/*
 * Keeps SQLite's write lock in an open transaction on a connection of its own, from construction
 * until release() or destruction.
 */
#include "HeldWrites.h"

using quillora::server::storage::SqliteDatabase;
using quillora::server::storage::SqliteRow;

HeldWrites::HeldWrites(const QString& databaseFile)
    : db(databaseFile.toStdString(), SqliteDatabase::Mode::ReadWrite)
{
    // IMMEDIATE takes the write lock now; a plain BEGIN would take none until a later statement,
    // and nothing would wait.
    db.exec("BEGIN IMMEDIATE");
}

HeldWrites::~HeldWrites()
{
    release();
}

void HeldWrites::release()
{
    // The destructor calls this again, and SQLite refuses a ROLLBACK outside a transaction.
    if (held) {
        db.exec("ROLLBACK");
        held = false;
    }
}

QStringList HeldWrites::storedIds(const QString& databaseFile, const QString& kind)
{
    SqliteDatabase reader(databaseFile.toStdString(), SqliteDatabase::Mode::ReadOnly);
    QStringList ids;
    reader.query("SELECT id FROM records WHERE kind = ?", {kind.toStdString()},
                 [&](const SqliteRow& row) { ids.append(QString::fromStdString(row.text(0))); });
    return ids;
}
