#pragma once

#include "server/storage/RecordQuery.h"
#include "server/storage/StoredRecord.h"

#include <string>

namespace quillora::server {

// The "next" of a page of query results: where the following page starts, as opaque
// text that a client sends back as "after" with the same query. It names the order it
// belongs to, so that it is never read in another.
class QueryCursor
{
public:
    using Position = storage::RecordQuery::Position;

    // `order` is the query's orderAscending, empty for the natural order.
    static std::string encode(const std::string& order, const Position& position);
    // Throws bad_request when `text` is not a cursor of a query in this order.
    static Position decode(const std::string& text, const std::string& order);
    // Where `record` stands in the order.
    static Position positionOf(const storage::StoredRecord& record, const std::string& order);
};

} // namespace quillora::server
