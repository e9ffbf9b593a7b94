#pragma once

#include "wire/Date.h"
#include "wire/FileReference.h"
#include "wire/Reference.h"
#include "wire/RelationMarker.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace quillora::wire {

// One value held under a record key: null, boolean, 64-bit integer, floating number,
// text, date, reference to a record, reference to a stored file, or the marker of a
// to-many relation. Its JSON form is described in docs/server-api.md.
class Value
{
public:
    using Variant = std::variant<std::monostate, bool, std::int64_t, double, std::string, Date,
                                 Reference, FileReference, RelationMarker>;

    Value() = default; // null
    explicit Value(bool value) : variant_(value) {}
    explicit Value(std::int64_t value) : variant_(value) {}
    explicit Value(int value) : variant_(std::int64_t{value}) {}
    explicit Value(double value) : variant_(value) {}
    explicit Value(std::string value) : variant_(std::move(value)) {}
    explicit Value(const char* value) : variant_(std::string(value)) {}
    explicit Value(Date value) : variant_(value) {}
    explicit Value(Reference value) : variant_(std::move(value)) {}
    explicit Value(FileReference value) : variant_(std::move(value)) {}
    explicit Value(RelationMarker value) : variant_(std::move(value)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(variant_); }
    template <class T> bool is() const { return std::holds_alternative<T>(variant_); }
    template <class T> const T& as() const { return std::get<T>(variant_); }
    const Variant& variant() const { return variant_; }

    nlohmann::json toJson() const;
    // Throws ValueError with a readable message when the JSON is not a value.
    static Value fromJson(const nlohmann::json& json);

    bool operator==(const Value&) const = default;

private:
    Variant variant_;
};

} // namespace quillora::wire
