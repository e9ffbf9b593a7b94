#include "model/QueryEncoder.h"

#include "model/ValueCodec.h"

#include <QJsonArray>

namespace {

StoreError invalidQuery(const QString& message)
{
    return StoreError(QStringLiteral("invalid_query"), message);
}

} // namespace

std::optional<QJsonObject> QueryEncoder::encode(const Query& query, bool count, StoreError* error)
{
    QJsonObject json;
    if (!query.kindName.isEmpty()) {
        json.insert(QStringLiteral("kind"), query.kindName);
    }
    if (!query.relationKey.isEmpty()) {
        if (query.relationHolder.isNull() || query.relationHolder.isNew()) {
            *error = invalidQuery(QStringLiteral("The members of \"%1\" cannot be listed before "
                                                 "its record is stored.")
                                      .arg(query.relationKey));
            return std::nullopt;
        }
        json.insert(QStringLiteral("relatedTo"),
                    QJsonObject{{QStringLiteral("kind"), query.relationHolder.kind()},
                                {QStringLiteral("id"), query.relationHolder.objectId()},
                                {QStringLiteral("key"), query.relationKey}});
    }
    QJsonObject where;
    for (const auto& [key, value] : query.conditions) {
        QString problem =
            QStringLiteral("\"%1\" cannot be compared with a value of that type.").arg(key);
        // No value at all compares with an absent or null key, like a null.
        const std::optional<QVariant> comparable =
            value.isValid() ? ValueCodec::normalize(value) : QVariant::fromValue(nullptr);
        const std::optional<QJsonValue> encoded =
            comparable ? ValueCodec::encode(*comparable, &problem) : std::nullopt;
        if (!encoded) {
            *error = invalidQuery(problem);
            return std::nullopt;
        }
        if (where.contains(key) && where.value(key) != *encoded) {
            // Two different values for one key can match nothing; the server takes one
            // value per key, so say so rather than send half the query.
            *error = invalidQuery(
                QStringLiteral("The query compares \"%1\" with two different values.").arg(key));
            return std::nullopt;
        }
        where.insert(key, *encoded);
    }
    for (const auto& [key, records] : query.listConditions) {
        QJsonArray values;
        for (const Record& record : records) {
            QString problem =
                QStringLiteral("\"%1\" is compared with records that are not stored.").arg(key);
            const std::optional<QJsonValue> encoded =
                record.isNull() || record.isNew()
                    ? std::nullopt
                    : ValueCodec::encode(QVariant::fromValue(record), &problem);
            if (!encoded) {
                *error = invalidQuery(problem);
                return std::nullopt;
            }
            values.append(*encoded);
        }
        if (values.isEmpty() || where.contains(key)) {
            // Nothing to be one of matches nothing; a second condition on the key, one value
            // per key at the server.
            *error = invalidQuery(
                QStringLiteral("The query compares \"%1\" with no values or twice.").arg(key));
            return std::nullopt;
        }
        where.insert(key, QJsonObject{{QStringLiteral("$in"), values}});
    }
    if (!where.isEmpty()) {
        json.insert(QStringLiteral("where"), where);
    }
    if (!query.orderKey.isEmpty()) {
        json.insert(QStringLiteral("orderAscending"), query.orderKey);
    }
    if (query.maxResults >= 0 && !count) {
        json.insert(QStringLiteral("limit"), query.maxResults);
    }
    if (count) {
        json.insert(QStringLiteral("count"), true);
    }
    if (!query.includeKeys.isEmpty()) {
        json.insert(QStringLiteral("include"), QJsonArray::fromStringList(query.includeKeys));
    }
    return json;
}
