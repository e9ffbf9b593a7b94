#pragma once

#include "model/FileData.h"
#include "model/HttpClient.h"
#include "model/Record.h"
#include "model/RecordData.h"
#include "model/StoreError.h"
#include "model/StoredFile.h"
#include "model/WriteBatch.h"

#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <functional>

class RecordCache;

// Stores records and files. A record is stored after everything it needs: the records it
// refers to or adds to a relation that have unsaved changes (the session user too), and
// the files it refers to. One save per record is under way at a time; a later one waits
// behind it, so a record that refers to a new record whose save is under way is stored
// once that record has its identifier. A save whose answer never came keeps its key with its
// record, so that the same save sent again is stored once (see PendingWrites).
class RecordSaver
{
public:
    using Done = std::function<void(StoreError)>;

    RecordSaver(HttpClient& http, RecordCache& cache);
    ~RecordSaver();
    RecordSaver(const RecordSaver&) = delete;
    RecordSaver& operator=(const RecordSaver&) = delete;

    // Saves root after what it needs. Of the accounts, only the session user's can be written,
    // so other users' unsaved changes are left out rather than failing the whole save.
    void save(const Record& root, const Record& sessionUser, Done done);
    // Forgets the saves under way, whose answers will never come: their records and files
    // can be saved again, with their changes unsaved.
    void abandon();
    void saveFile(const StoredFile& file, Done done);
    // Sends the batch as one write once none of its records has a save under way. On
    // failure every record keeps its unsaved changes, except after a "conflict": the store
    // refused them as stale, so they are dropped and the caller reloads what it shows.
    void saveBatch(const WriteBatch& batch, Done done);

private:
    void collect(const Record& record, bool isRoot, QSet<RecordData*>& seen, QList<Record>& records,
                 QList<StoredFile>& files) const;
    void saveFiles(QList<StoredFile> files, int index, std::function<void(StoreError)> then);
    void saveRecords(QList<Record> records, int index, Done done);
    void saveOne(const Record& record, Done done);
    void send(const Record& record, Done done);
    // The body of POST /v1/batch; `sent` gets the writes it holds, in its order (a record
    // once, and none for a record with nothing to store).
    static std::optional<QJsonObject> batchBody(const WriteBatch& batch,
                                                QList<WriteBatch::Write>* sent, StoreError* error);
    static std::optional<QJsonObject> batchWrite(const RecordData& data, WriteBatch::Action action,
                                                 StoreError* error);
    static QList<PendingWrites*> pendingWritesOf(const QList<WriteBatch::Write>& writes);
    void finishBatch(const QList<WriteBatch::Write>& sent, const HttpClient::Reply& reply,
                     Done done);
    static std::optional<QJsonObject> body(const RecordData& data,
                                           const RecordData::Changes& changes, QString* problem);

    HttpClient& http;
    RecordCache& cache;
    Record sessionUser; // of the save being planned
    QSet<QSharedPointer<RecordData>> recordsSaving;
    QSet<QSharedPointer<FileData>> filesSaving;
};
