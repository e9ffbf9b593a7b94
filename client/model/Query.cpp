#include "model/Query.h"

#include "model/Schema.h"

Query::Query(const QString& kind) : kindName(kind) {}

Query Query::userQuery()
{
    return Query(Kind::User);
}

Query& Query::whereEqual(const QString& key, const QVariant& value)
{
    conditions.append({key, value});
    return *this;
}

// A null record becomes a null value, so it matches an absent or null key.
Query& Query::whereEqual(const QString& key, const Record& value)
{
    return whereEqual(key,
                      value.isNull() ? QVariant::fromValue(nullptr) : QVariant::fromValue(value));
}

Query& Query::whereEqual(const QString& key, std::nullptr_t)
{
    return whereEqual(key, QVariant::fromValue(nullptr));
}

Query& Query::whereContainedIn(const QString& key, const QList<Record>& values)
{
    listConditions.append({key, values});
    return *this;
}

Query& Query::orderAscending(const QString& key)
{
    orderKey = key;
    return *this;
}

Query& Query::limit(int n)
{
    maxResults = n;
    return *this;
}

Query& Query::include(const QString& referenceKey)
{
    // A key given twice is kept once.
    if (!includeKeys.contains(referenceKey)) {
        includeKeys.append(referenceKey);
    }
    return *this;
}
