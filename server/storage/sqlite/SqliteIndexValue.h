#pragma once

#include "server/storage/sqlite/SqliteParam.h"
#include "wire/Value.h"

#include <optional>

namespace quillora::server::storage {

// How a value is held in record_values: a type tag and a comparable SQLite value, so
// that the text "10", the integer 10 and the float 10.0 stay three different values.
// Null and relation markers have no entry: a null matches by the key's absence.
class SqliteIndexValue
{
public:
    enum Tag : std::int64_t
    {
        Text = 1,
        Integer = 2,
        Float = 3,
        Boolean = 4,
        Date = 5,
        Reference = 6,
        File = 7
    };

    static std::optional<SqliteIndexValue> of(const wire::Value& value);

    std::int64_t tag;
    SqliteParam value;
};

} // namespace quillora::server::storage
