#pragma once

#include "model/Record.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>

// A query by key equality: a value type, built up and handed to ObjectStore.
class Query
{
public:
    explicit Query(const QString& kind);
    static Query userQuery(); // Query("User")

    // A Record as value matches references to it; "objectId" and "username" are comparable;
    // a QVariant holding nullptr (or no value) matches an absent or null key.
    Query& whereEqual(const QString& key, const QVariant& value);
    Query& whereEqual(const QString& key, const Record& value);
    Query& whereEqual(const QString& key, std::nullptr_t); // an absent or null key
    // The key refers to one of these records (at most 1000): one query where there would be
    // one per record.
    Query& whereContainedIn(const QString& key, const QList<Record>& values);
    Query& orderAscending(const QString& key); // once; a second call replaces the first
    Query& limit(int n);
    // Records under this reference key come back in the same round trip and fill the cache.
    Query& include(const QString& referenceKey);

    QString kind() const { return kindName; }
    int resultLimit() const { return maxResults; } // -1: every match

private:
    friend class Relation;
    friend class QueryEncoder;

    QString kindName; // empty for a relation query whose member kind is not known yet
    QList<QPair<QString, QVariant>> conditions;
    QList<QPair<QString, QList<Record>>> listConditions;
    QString orderKey;
    int maxResults = -1;
    QStringList includeKeys;
    Record relationHolder; // set for relation queries
    QString relationKey;
};
