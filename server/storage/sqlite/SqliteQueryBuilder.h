#pragma once

#include "server/storage/RecordQuery.h"
#include "server/storage/sqlite/SqliteParam.h"

#include <string>
#include <vector>

namespace quillora::server::storage {

// Turns a RecordQuery into one SELECT. Only fixed SQL fragments are written into the
// text; kinds, keys and values are all bound parameters.
class SqliteQueryBuilder
{
public:
    struct Sql
    {
        std::string text;
        std::vector<SqliteParam> params;
    };

    // Selects seq, kind, id, created_at, updated_at, data in the query's order.
    static Sql select(const RecordQuery& query);
    static Sql count(const RecordQuery& query);

private:
    static Sql body(const RecordQuery& query, bool ordered);
};

} // namespace quillora::server::storage
