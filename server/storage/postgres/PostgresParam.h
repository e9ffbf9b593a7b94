#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillora::server::storage {

// One bound parameter in PostgreSQL's text form, or SQL NULL: every piece of a request
// reaches the server this way, never as SQL text.
class PostgresParam
{
public:
    PostgresParam() = default; // NULL
    PostgresParam(std::string text) : text_(std::move(text)) {}
    PostgresParam(const char* text) : text_(text) {}
    PostgresParam(std::int64_t number) : text_(std::to_string(number)) {}

    bool isNull() const { return !text_; }
    const std::string& text() const { return *text_; }

private:
    std::optional<std::string> text_;
};

} // namespace quillora::server::storage
