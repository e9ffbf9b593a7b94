/*
 * Edits the additions a holder record has not stored yet and builds the query that reads its
 * members. The pending list lives in the holder's shared data, so two Relation objects for one
 * holder and key edit the same list.
 */
#include "model/Relation.h"

#include "model/HandleAccess.h"

#include <QtGlobal>

Relation::Relation(const Record& holderRecord, const QString& relationKey)
    : holder(holderRecord), key(relationKey)
{}

void Relation::relationAdd(const Record& member)
{
    if (holder.isNull() || member.isNull()) {
        qWarning("Relation::relationAdd: no record to add to \"%s\"", qUtf8Printable(key));
        return;
    }
    const QSharedPointer<RecordData> data = HandleAccess::data(holder);
    QList<Record>& added = data->unsaved.relationAdds[key];
    // Adding the same member twice before a save leaves one entry.
    if (!added.contains(member)) {
        added.append(member);
    }
    data->relationKinds.insert(key, member.kind());
}

void Relation::relationTakeBack(const Record& member)
{
    if (holder.isNull()) {
        return;
    }
    const QSharedPointer<RecordData> data = HandleAccess::data(holder);
    const auto added = data->unsaved.relationAdds.find(key);
    if (added == data->unsaved.relationAdds.end()) {
        return;
    }
    added->removeAll(member);
    // Taking back the only addition removes the key too, so no empty list stays behind.
    if (added->isEmpty()) {
        data->unsaved.relationAdds.erase(added);
    }
}

Query Relation::relationQuery() const
{
    // The member kind is known once the relation was read or added to; otherwise the
    // server takes it from the relation itself.
    const QSharedPointer<RecordData> data = HandleAccess::data(holder);
    // A null holder or an unknown kind gives an empty kind.
    Query query(data ? data->relationKinds.value(key) : QString());
    query.relationHolder = holder;
    query.relationKey = key;
    return query;
}
