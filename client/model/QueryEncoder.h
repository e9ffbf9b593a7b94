#pragma once

#include "model/Query.h"
#include "model/StoreError.h"

#include <QJsonObject>
#include <optional>

// A Query in the JSON form of POST /v1/query.
class QueryEncoder
{
public:
    // Fails for a query that names a record not stored yet, or an invalid kind or key.
    // A count counts every match and carries no limit.
    static std::optional<QJsonObject> encode(const Query& query, bool count, StoreError* error);

    // The most records the server answers in one page; more come by following "next".
    static constexpr int maxPageSize = 1000;
};
