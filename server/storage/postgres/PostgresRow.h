/*
 * Wraps a libpq result it does not own and one row number, and converts that row's columns to C++
 * values when asked.
 */
#pragma once

#include <cstdint>
#include <libpq-fe.h>
#include <string>

namespace quillora::server::storage {

// Read access to one row of a result in text form.
class PostgresRow
{
public:
    PostgresRow(const PGresult* result, int row) : result_(result), row_(row) {}

    std::string text(int column) const
    {
        return std::string(PQgetvalue(result_, row_, column),
                           static_cast<std::size_t>(PQgetlength(result_, row_, column)));
    }
    // libpq gives an empty string for NULL, on which stoll throws, so check isNull() first.
    std::int64_t integer(int column) const { return std::stoll(PQgetvalue(result_, row_, column)); }
    bool isNull(int column) const { return PQgetisnull(result_, row_, column) != 0; }

private:
    const PGresult* result_;
    int row_;
};

} // namespace quillora::server::storage
