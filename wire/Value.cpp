/*
 * Converts a Value to JSON and back, checking the incoming side. Null, booleans, integers and text
 * are written as plain JSON, while the other types become objects whose "type" tag says how to
 * read them. fromJson picks a path by JSON type and hands objects to taggedFromJson, which uses
 * the field helpers to fetch and check the parts. The first problem found throws ValueError, so no
 * partly read Value is returned.
 */
#include "wire/Value.h"

#include "wire/Name.h"
#include "wire/ValueError.h"

#include <limits>

namespace quillora::wire {

namespace {

using nlohmann::json;

// Joins the lambdas given to std::visit into one overload set, so the type held picks the lambda.
template <class... F> struct Overloaded : F...
{
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// The result refers into object and must not outlive it. A field holding null counts as present;
// checking its type is left to the caller.
const json& field(const json& object, const char* name, const std::string& type)
{
    auto it = object.find(name);
    if (it == object.end()) {
        throw ValueError("a \"" + type + "\" value needs \"" + name + "\"");
    }
    return *it;
}

std::string textField(const json& object, const char* name, const std::string& type)
{
    const json& value = field(object, name, type);
    if (!value.is_string()) {
        throw ValueError(std::string("\"") + name + "\" of a \"" + type + "\" value must be text");
    }
    return value.get<std::string>();
}

std::string kindField(const json& object, const std::string& type)
{
    std::string kind = textField(object, "kind", type);
    if (!Name::isValid(kind)) {
        throw ValueError("\"" + kind + "\" is not a valid kind name");
    }
    return kind;
}

std::string idField(const json& object, const std::string& type)
{
    std::string id = textField(object, "id", type);
    if (!Name::isValidId(id)) {
        throw ValueError("\"id\" of a \"" + type + "\" value must be letters and digits");
    }
    return id;
}

// nlohmann parses a non-negative integer as unsigned, and is_number_integer is true for both
// kinds, so signed and unsigned are told apart here. 9223372036854775807 passes,
// 9223372036854775808 throws, and so does a float such as 1.5.
std::int64_t integerOf(const json& value, const std::string& what)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    // The bound is compared as unsigned, before the cast, since a larger number would turn
    // negative.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    throw ValueError(what + " must be a 64-bit integer");
}

Value taggedFromJson(const json& object)
{
    auto typeIt = object.find("type");
    if (typeIt == object.end() || !typeIt->is_string()) {
        throw ValueError("an object value needs a \"type\" tag");
    }
    const std::string type = typeIt->get<std::string>();
    if (type == "float") {
        const json& number = field(object, "value", type);
        // An integer passes too: {"type":"float","value":3} gives the double 3.0.
        if (!number.is_number()) {
            throw ValueError("\"value\" of a \"float\" value must be a number");
        }
        return Value(number.get<double>());
    }
    if (type == "date") {
        return Value(Date{integerOf(field(object, "ms", type), "\"ms\" of a \"date\" value")});
    }
    if (type == "ref") {
        // Braces evaluate left to right, so a bad kind is reported before a bad id.
        return Value(Reference{kindField(object, type), idField(object, type)});
    }
    if (type == "file") {
        std::string name = textField(object, "name", type);
        if (!Name::isValidFileName(name)) {
            throw ValueError("\"" + name + "\" is not a valid file name");
        }
        return Value(FileReference{std::move(name), idField(object, type)});
    }
    if (type == "relation") {
        return Value(RelationMarker{kindField(object, type)});
    }
    throw ValueError("unknown value type \"" + type + "\"");
}

} // namespace

json Value::toJson() const
{
    // Every lambda must return the same type, which std::visit requires. Floats are tagged so that
    // 2.0 stays a float even if some writer shortens it to 2.
    return std::visit(Overloaded{
                          [](std::monostate) { return json(nullptr); },
                          [](bool v) { return json(v); },
                          [](std::int64_t v) { return json(v); },
                          [](double v) {
                              return json{{"type", "float"}, {"value", v}};
                          },
                          [](const std::string& v) { return json(v); },
                          [](const Date& v) {
                              return json{{"type", "date"}, {"ms", v.ms}};
                          },
                          [](const Reference& v) {
                              return json{{"type", "ref"}, {"kind", v.kind}, {"id", v.id}};
                          },
                          [](const FileReference& v) {
                              return json{{"type", "file"}, {"name", v.name}, {"id", v.id}};
                          },
                          [](const RelationMarker& v) {
                              return json{{"type", "relation"}, {"kind", v.kind}};
                          },
                      },
                      variant_);
}

Value Value::fromJson(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        return Value();
    case json::value_t::boolean:
        return Value(value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return Value(integerOf(value, "an integer"));
    case json::value_t::number_float:
        return Value(value.get<double>());
    case json::value_t::string:
        return Value(value.get<std::string>());
    case json::value_t::object:
        return taggedFromJson(value);
    // Arrays end here, as do nlohmann's binary and discarded types.
    default:
        throw ValueError("a value must be text, a number, a boolean, null or a tagged object");
    }
}

} // namespace quillora::wire
