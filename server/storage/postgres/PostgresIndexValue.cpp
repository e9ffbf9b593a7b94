#include "server/storage/postgres/PostgresIndexValue.h"

#include <charconv>

namespace quillora::server::storage {

namespace {

PostgresIndexValue numberEntry(std::int64_t tag, std::int64_t value)
{
    return PostgresIndexValue{tag, PostgresParam(value), PostgresParam()};
}

PostgresIndexValue bytesEntry(std::int64_t tag, const std::string& value)
{
    return PostgresIndexValue{tag, PostgresParam(), PostgresIndexValue::byteaText(value)};
}

} // namespace

std::optional<PostgresIndexValue> PostgresIndexValue::of(const wire::Value& value)
{
    if (value.is<std::string>()) {
        return bytesEntry(Text, value.as<std::string>());
    }
    if (value.is<std::int64_t>()) {
        return numberEntry(Integer, value.as<std::int64_t>());
    }
    if (value.is<double>()) {
        // The shortest text that reads back as the same double: the stored value and a
        // query's value always become the same numeric.
        char text[64];
        const auto end = std::to_chars(text, text + sizeof text, value.as<double>()).ptr;
        return PostgresIndexValue{Float, std::string(text, end), PostgresParam()};
    }
    if (value.is<bool>()) {
        return numberEntry(Boolean, value.as<bool>() ? 1 : 0);
    }
    if (value.is<wire::Date>()) {
        return numberEntry(Date, value.as<wire::Date>().ms);
    }
    if (value.is<wire::Reference>()) {
        const auto& ref = value.as<wire::Reference>();
        // '/' cannot occur in a kind name, so kind and id cannot run into each other.
        return bytesEntry(Reference, ref.kind + "/" + ref.id);
    }
    if (value.is<wire::FileReference>()) {
        return bytesEntry(File, value.as<wire::FileReference>().id);
    }
    return std::nullopt;
}

std::string PostgresIndexValue::byteaText(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "\\x";
    text.reserve(2 + 2 * bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace quillora::server::storage
