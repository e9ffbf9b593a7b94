#pragma once

#include "server/storage/postgres/PostgresParam.h"
#include "wire/Value.h"

#include <optional>

namespace quillora::server::storage {

// How a value is held in record_values: a type tag, and either a number (numeric, so that
// integers, floats, booleans and dates order as numbers and a 64-bit integer stays exact)
// or bytes (bytea, compared byte by byte and able to hold any text). The tag keeps the
// text "10", the integer 10 and the float 10.0 three different values. Null and relation
// markers have no entry: a null matches by the key's absence.
class PostgresIndexValue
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

    static std::optional<PostgresIndexValue> of(const wire::Value& value);
    // Bytes in bytea's text form, so that they travel as an ordinary parameter.
    static std::string byteaText(const std::string& bytes);

    std::int64_t tag;
    PostgresParam number; // NULL for a text
    PostgresParam text;   // NULL for a number
};

} // namespace quillora::server::storage
