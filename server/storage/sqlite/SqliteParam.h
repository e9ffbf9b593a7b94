#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quillora::server::storage {

// One bound parameter: every piece of a request reaches SQLite this way, never as SQL text.
using SqliteParam = std::variant<std::int64_t, double, std::string>;

} // namespace quillora::server::storage
