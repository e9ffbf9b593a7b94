#pragma once

#include "server/storage/RecordQuery.h"
#include "server/storage/postgres/PostgresParam.h"

#include <string>
#include <vector>

namespace quillora::server::storage {

// Turns a RecordQuery into one SELECT. Only fixed SQL fragments are written into the
// text; kinds, keys and values are all bound parameters.
class PostgresQueryBuilder
{
public:
    struct Sql
    {
        std::string text;
        std::vector<PostgresParam> params;

        // Appends a parameter and returns its placeholder.
        std::string bind(PostgresParam param);
    };

    // Selects seq, kind, id, created_at, updated_at, data in the query's order.
    static Sql select(const RecordQuery& query);
    static Sql count(const RecordQuery& query);

private:
    static void where(const RecordQuery& query, bool ordered, Sql& sql, std::string& joins,
                      std::string& conditions, std::string& order);
};

} // namespace quillora::server::storage
