#include "model/RecordSaver.h"

#include "model/HandleAccess.h"
#include "model/HttpClient.h"
#include "model/QueryEncoder.h"
#include "model/RecordCache.h"
#include "model/ValueCodec.h"

#include <QJsonArray>
#include <QUrlQuery>
#include <utility>

RecordSaver::RecordSaver(HttpClient& httpClient, RecordCache& recordCache)
    : http(httpClient), cache(recordCache)
{}

RecordSaver::~RecordSaver()
{
    abandon();
}

// Releases every record and file still waiting for an answer, without calling any done. The queued
// calls are dropped because they hold this saver and must not run after it is gone.
void RecordSaver::abandon()
{
    // The answers of the saves under way will never come: the records become savable again
    // by the next store, with their changes unsaved.
    for (const QSharedPointer<RecordData>& data : std::as_const(recordsSaving)) {
        data->saving = false;
        data->afterSave.clear();
        data->restoreChanges(std::exchange(data->inFlight, {}));
    }
    for (const QSharedPointer<FileData>& data : std::as_const(filesSaving)) {
        data->saving = false;
        data->afterSave.clear();
    }
    recordsSaving.clear();
    filesSaving.clear();
}

// Stores root and what it names, and reports the first failure, after which nothing further is
// sent; what was stored before it stays stored. root must not be a null handle. The lists are
// captured by value, so their handles keep the records alive until the last answer.
void RecordSaver::save(const Record& root, const Record& user, Done done)
{
    sessionUser = user;
    QSet<RecordData*> seen;
    QList<Record> records;
    QList<StoredFile> files;
    collect(root, true, seen, records, files);
    saveFiles(files, 0, [this, records, done = std::move(done)](StoreError error) {
        if (error) {
            done(error);
            return;
        }
        saveRecords(records, 0, done);
    });
}

// Walks depth first and appends a record after the ones it names, so the list can be stored from
// front to back: a new P that refers to a new A gives [A, P]. seen is filled before going deeper,
// which ends the walk when records refer to each other.
void RecordSaver::collect(const Record& record, bool isRoot, QSet<RecordData*>& seen,
                          QList<Record>& records, QList<StoredFile>& files) const
{
    const QSharedPointer<RecordData> data = HandleAccess::data(record);
    if (seen.contains(data.get())) {
        return;
    }
    seen.insert(data.get());
    if (!isRoot && data->kind == QStringLiteral("User") && record != sessionUser) {
        return; // another user's account: only its identifier is needed, and it has one
    }
    const bool needsSave = data->hasUnsavedChanges() && !data->deleted;
    // An unchanged reference ends the walk, so changes reachable only through it are not saved. An
    // unchanged root is still searched, because a record it names may have changes.
    if (!needsSave && !isRoot) {
        return;
    }
    // Everything this record names must be stored before it: references (with unsaved
    // changes, or still new), new relation members and files not uploaded yet.
    for (const QVariant& value : std::as_const(data->values)) {
        if (value.metaType() == QMetaType::fromType<Record>()) {
            collect(value.value<Record>(), false, seen, records, files);
        } else if (value.metaType() == QMetaType::fromType<StoredFile>()) {
            const StoredFile file = value.value<StoredFile>();
            if (!file.isSaved() && !files.contains(file)) {
                files.append(file);
            }
        }
    }
    for (const QList<Record>& members : std::as_const(data->unsaved.relationAdds)) {
        for (const Record& member : members) {
            collect(member, false, seen, records, files);
        }
    }
    if (needsSave || isRoot) {
        records.append(record);
    }
}

void RecordSaver::saveFiles(QList<StoredFile> files, int index,
                            std::function<void(StoreError)> then)
{
    if (index == files.size()) {
        then({});
        return;
    }
    const StoredFile file = files.at(index);
    saveFile(file, [this, files, index, then = std::move(then)](StoreError error) {
        if (error) {
            then(error);
            return;
        }
        saveFiles(files, index + 1, then);
    });
}

// Strictly one after the other: send builds the JSON of a record only when its turn comes, and by
// then the records before it have their identifiers.
void RecordSaver::saveRecords(QList<Record> records, int index, Done done)
{
    if (index == records.size()) {
        done({});
        return;
    }
    const Record record = records.at(index);
    saveOne(record, [this, records, index, done = std::move(done)](StoreError error) {
        if (error) {
            done(error);
            return;
        }
        saveRecords(records, index + 1, done);
    });
}

void RecordSaver::saveOne(const Record& record, Done done)
{
    const QSharedPointer<RecordData> data = HandleAccess::data(record);
    if (data->saving) {
        // Wait for the save under way; a new record gets its identifier from it, and changes
        // made meanwhile go in a save of their own after it.
        data->afterSave.append([this, record, done = std::move(done)] { saveOne(record, done); });
        return;
    }
    // Tested after any wait, since the earlier save may have stored everything. If that save
    // failed and its changes were put back, this call sends them again.
    if (!data->hasUnsavedChanges()) {
        done({});
        return;
    }
    send(record, std::move(done));
}

void RecordSaver::send(const Record& record, Done done)
{
    const QSharedPointer<RecordData> data = HandleAccess::data(record);
    if (!ValueCodec::isValidName(data->kind)) {
        done(StoreError(QStringLiteral("invalid_name"),
                        QStringLiteral("\"%1\" is not a valid kind name.").arg(data->kind)));
        return;
    }
    const bool isNew = data->isNew();
    RecordData::Changes changes = data->takeChanges();
    QString problem;
    const std::optional<QJsonObject> json = body(*data, changes, &problem);
    if (!json) {
        data->restoreChanges(changes);
        done(StoreError(QStringLiteral("unsaved_reference"), problem));
        return;
    }
    data->inFlight = std::move(changes);
    data->saving = true;
    recordsSaving.insert(data);

    QString path = QStringLiteral("/v1/records/") + HttpClient::segment(data->kind);
    if (!isNew) {
        path += QLatin1Char('/') + HttpClient::segment(data->objectId);
    }
    const QByteArray method = isNew ? "POST" : "PATCH";
    const QByteArray digest = HttpClient::digestOf(method, path, *json);
    const QByteArray key = PendingWrites::keyFor({&data->pendingWrites}, digest);
    http.sendWrite(
        method, path, *json,
        [this, record, data, isNew, key, digest,
         done = std::move(done)](const HttpClient::Reply& reply) {
            recordsSaving.remove(data);
            data->saving = false;
            data->pendingWrites.settle(key, digest, reply.error);
            RecordData::Changes sent = std::exchange(data->inFlight, {});
            const QJsonObject stored = reply.json.value(QStringLiteral("record")).toObject();
            StoreError error = reply.error;
            if (!error && stored.value(QStringLiteral("objectId")).toString().isEmpty()) {
                error = StoreError::badAnswer();
            }
            if (error) {
                data->restoreChanges(sent);
            } else {
                data->absorb(stored, cache);
                if (isNew) {
                    cache.adopt(record);
                }
            }
            const QList<std::function<void()>> waiting = std::exchange(data->afterSave, {});
            done(error);
            for (const auto& next : waiting) {
                next();
            }
        },
        key);
}

// Builds the JSON of one write without changing the record. A new record sends all its values
// under "data"; a stored one sends only the written keys under "set". Setting "a" to 3 and adding
// 2 to "b" on a stored record gives {"set": {"a": 3}, "increment": {"b": {"by": 2}}}. One value
// that cannot be encoded fails the whole body.
std::optional<QJsonObject> RecordSaver::body(const RecordData& data,
                                             const RecordData::Changes& changes, QString* problem)
{
    QJsonObject values;
    const QList<QString> keys = data.isNew() ? data.values.keys() : changes.keys.values();
    for (const QString& key : keys) {
        const std::optional<QJsonValue> encoded =
            ValueCodec::encode(data.values.value(key), problem);
        if (!encoded) {
            return std::nullopt;
        }
        values.insert(key, *encoded);
    }
    QJsonObject json;
    if (data.isNew() || !values.isEmpty()) {
        json.insert(data.isNew() ? QStringLiteral("data") : QStringLiteral("set"), values);
    }
    QJsonObject relations;
    for (auto it = changes.relationAdds.begin(); it != changes.relationAdds.end(); ++it) {
        QJsonArray members;
        for (const Record& member : *it) {
            const std::optional<QJsonValue> encoded =
                ValueCodec::encode(QVariant::fromValue(member), problem);
            if (!encoded) {
                return std::nullopt;
            }
            members.append(*encoded);
        }
        relations.insert(it.key(), members);
    }
    if (!relations.isEmpty()) {
        json.insert(QStringLiteral("addRelation"), relations);
    }
    QJsonObject increments;
    for (auto it = changes.increments.begin(); it != changes.increments.end(); ++it) {
        QJsonObject increment{{QStringLiteral("by"), it->by}};
        if (it->floor) {
            increment.insert(QStringLiteral("floor"), *it->floor);
        }
        if (it->min) {
            increment.insert(QStringLiteral("min"), *it->min);
        }
        increments.insert(it.key(), increment);
    }
    if (!increments.isEmpty()) {
        json.insert(QStringLiteral("increment"), increments);
    }
    return json;
}

void RecordSaver::saveFile(const StoredFile& file, Done done)
{
    const QSharedPointer<FileData> data = HandleAccess::data(file);
    if (data->saving) {
        data->afterSave.append([this, file, done = std::move(done)] { saveFile(file, done); });
        return;
    }
    if (!data->id.isEmpty()) {
        done({});
        return;
    }
    data->saving = true;
    filesSaving.insert(data);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), data->name);
    const QString path = QStringLiteral("/v1/files");
    const QByteArray digest = HttpClient::digestOf("POST", path, data->bytes, query);
    const QByteArray key = PendingWrites::keyFor({&data->pendingWrites}, digest);
    http.sendBytes(
        path, query, data->bytes,
        [this, file, data, key, digest, done = std::move(done)](const HttpClient::Reply& reply) {
            filesSaving.remove(data);
            data->saving = false;
            data->pendingWrites.settle(key, digest, reply.error);
            if (!reply.error) {
                const QJsonObject stored = reply.json.value(QStringLiteral("file")).toObject();
                data->id = stored.value(QStringLiteral("id")).toString();
                cache.adoptFile(file);
            }
            const QList<std::function<void()>> waiting = std::exchange(data->afterSave, {});
            done(reply.error);
            for (const auto& next : waiting) {
                next();
            }
        },
        key);
}

void RecordSaver::saveBatch(const WriteBatch& batch, Done done)
{
    for (const WriteBatch::Write& write : batch.writes()) {
        const QSharedPointer<RecordData> data = HandleAccess::data(write.record);
        if (data && data->saving) {
            data->afterSave.append([this, batch, done] { saveBatch(batch, done); });
            return;
        }
    }
    QList<WriteBatch::Write> sent;
    StoreError error;
    const std::optional<QJsonObject> json = batchBody(batch, &sent, &error);
    if (!json) {
        done(error);
        return;
    }
    for (const WriteBatch::Write& write : std::as_const(sent)) {
        const QSharedPointer<RecordData> data = HandleAccess::data(write.record);
        if (write.action == WriteBatch::Action::Save) {
            data->inFlight = data->takeChanges();
        }
        data->saving = true;
        recordsSaving.insert(data);
    }
    // The batch goes under the key of an identical batch that any of its records went out
    // in unanswered: pressed again, a claim or a marking is the same write.
    const QString path = QStringLiteral("/v1/batch");
    const QByteArray digest = HttpClient::digestOf("POST", path, *json);
    const QList<PendingWrites*> holders = pendingWritesOf(sent);
    const QByteArray key = PendingWrites::keyFor(holders, digest);
    http.sendWrite(
        "POST", path, *json,
        [this, sent, key, digest, done = std::move(done)](const HttpClient::Reply& reply) {
            PendingWrites::settleAll(pendingWritesOf(sent), key, digest, reply.error);
            finishBatch(sent, reply, done);
        },
        key);
}

QList<PendingWrites*> RecordSaver::pendingWritesOf(const QList<WriteBatch::Write>& writes)
{
    QList<PendingWrites*> holders;
    for (const WriteBatch::Write& write : writes) {
        holders.append(&HandleAccess::data(write.record)->pendingWrites);
    }
    return holders;
}

std::optional<QJsonObject> RecordSaver::batchBody(const WriteBatch& batch,
                                                  QList<WriteBatch::Write>* sent, StoreError* error)
{
    QJsonArray checks;
    for (const WriteBatch::Check& check : batch.checks()) {
        std::optional<QJsonObject> query = QueryEncoder::encode(check.query, false, error);
        if (!query) {
            return std::nullopt;
        }
        // A check asks for a number of matches, so the parts that shape a list of results are
        // dropped.
        for (const char* unused : {"orderAscending", "limit", "include"}) {
            query->remove(QLatin1String(unused));
        }
        checks.append(
            QJsonObject{{QStringLiteral("query"), *query}, {QStringLiteral("count"), check.count}});
    }
    QJsonArray writes;
    QSet<RecordData*> written;
    for (const WriteBatch::Write& write : batch.writes()) {
        const QSharedPointer<RecordData> data = HandleAccess::data(write.record);
        // A record is written at most once per batch: the first write that names it counts and
        // later ones are skipped.
        if (!data || written.contains(data.get())) {
            continue;
        }
        written.insert(data.get());
        std::optional<QJsonObject> json = batchWrite(*data, write.action, error);
        if (error->isError()) {
            return std::nullopt;
        }
        if (json) {
            writes.append(*json);
            // sent grows in step with the JSON array, because finishBatch matches results to
            // records by index.
            sent->append(write);
        }
    }
    if (writes.isEmpty()) {
        *error = StoreError(QStringLiteral("invalid_value"), QStringLiteral("Nothing to store."));
        return std::nullopt;
    }
    return QJsonObject{{QStringLiteral("checks"), checks}, {QStringLiteral("writes"), writes}};
}

// Encodes one write, or returns nothing. With error set that is a failure; with error untouched
// the write has nothing to send, as for an unchanged record. The caller must therefore pass in an
// empty error.
std::optional<QJsonObject> RecordSaver::batchWrite(const RecordData& data,
                                                   WriteBatch::Action action, StoreError* error)
{
    if (!ValueCodec::isValidName(data.kind)) {
        *error = StoreError(QStringLiteral("invalid_name"),
                            QStringLiteral("\"%1\" is not a valid kind name.").arg(data.kind));
        return std::nullopt;
    }
    if (action == WriteBatch::Action::Remove) {
        if (data.isNew()) {
            return std::nullopt; // never stored: nothing to delete
        }
        return QJsonObject{{QStringLiteral("delete"), data.kind},
                           {QStringLiteral("id"), data.objectId}};
    }
    if (!data.hasUnsavedChanges()) {
        return std::nullopt;
    }
    QString problem;
    // Read without taking: if a later write of the batch fails, this record has lost nothing.
    std::optional<QJsonObject> json = body(data, data.unsaved, &problem);
    if (!json) {
        *error = StoreError(QStringLiteral("unsaved_reference"), problem);
        return std::nullopt;
    }
    if (data.isNew()) {
        json->insert(QStringLiteral("create"), data.kind);
    } else {
        json->insert(QStringLiteral("update"), data.kind);
        json->insert(QStringLiteral("id"), data.objectId);
    }
    return json;
}

// Applies one answer to every record sent. The batch is treated as stored or refused as a whole,
// so a single error decides for all of them.
void RecordSaver::finishBatch(const QList<WriteBatch::Write>& sent, const HttpClient::Reply& reply,
                              Done done)
{
    const StoreError error = reply.error;
    const QJsonArray results = reply.json.value(QStringLiteral("results")).toArray();
    QList<std::function<void()>> waiting;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const Record& record = sent.at(i).record;
        const QSharedPointer<RecordData> data = HandleAccess::data(record);
        recordsSaving.remove(data);
        data->saving = false;
        const RecordData::Changes changes = std::exchange(data->inFlight, {});
        // Collected here and run at the end, when every record of the batch has been released.
        waiting += std::exchange(data->afterSave, {});
        if (error) {
            // A conflict refused the changes as stale: keeping them would send them again.
            if (error.code() != QStringLiteral("conflict")) {
                data->restoreChanges(changes);
            }
        } else if (sent.at(i).action == WriteBatch::Action::Remove) {
            // collect passes over a record marked deleted unless it is the root.
            data->deleted = true;
        } else {
            const bool wasNew = data->isNew();
            data->absorb(results.at(i).toObject().value(QStringLiteral("record")).toObject(),
                         cache);
            if (wasNew) {
                cache.adopt(record);
            }
        }
    }
    done(error);
    for (const auto& next : waiting) {
        next();
    }
}
