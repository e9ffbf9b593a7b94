/*
 * Maps a wire value to a type tag and the SQLite parameter it is compared by, testing one type
 * after another.
 */
#include "server/storage/sqlite/SqliteIndexValue.h"

namespace quillora::server::storage {

std::optional<SqliteIndexValue> SqliteIndexValue::of(const wire::Value& value)
{
    if (value.is<std::string>()) {
        return SqliteIndexValue{Text, value.as<std::string>()};
    }
    if (value.is<std::int64_t>()) {
        return SqliteIndexValue{Integer, value.as<std::int64_t>()};
    }
    if (value.is<double>()) {
        return SqliteIndexValue{Float, value.as<double>()};
    }
    if (value.is<bool>()) {
        // true becomes (Boolean, 1) and the integer 1 becomes (Integer, 1), so only the tag tells
        // them apart.
        return SqliteIndexValue{Boolean, std::int64_t{value.as<bool>() ? 1 : 0}};
    }
    if (value.is<wire::Date>()) {
        return SqliteIndexValue{Date, value.as<wire::Date>().ms};
    }
    if (value.is<wire::Reference>()) {
        const auto& ref = value.as<wire::Reference>();
        // '/' cannot occur in a kind name, so kind and id cannot run into each other.
        return SqliteIndexValue{Reference, ref.kind + "/" + ref.id};
    }
    if (value.is<wire::FileReference>()) {
        return SqliteIndexValue{File, value.as<wire::FileReference>().id};
    }
    // SqliteQueryBuilder handles a null equality before it gets here, refuses other values without
    // an entry, and treats a page position without one as a record lacking the key.
    return std::nullopt;
}

} // namespace quillora::server::storage
