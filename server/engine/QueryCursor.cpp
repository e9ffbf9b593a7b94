/*
 * Turns a place in an ordered list of records into URL-safe text and back. The text is unpadded
 * base64 over a JSON array of three: the order, the record's seq and its value under that order.
 * positionOf() takes the position from a record, encode() packs it, and decode() refuses text that
 * lacks this shape or names another order.
 */
#include "server/engine/QueryCursor.h"

#include "server/engine/ApiError.h"
#include "wire/ValueError.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace quillora::server {

namespace {

constexpr int base64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

ApiError notACursor()
{
    return ApiError::badRequest("\"after\" is not the \"next\" of a page of this query");
}

} // namespace

std::string QueryCursor::encode(const std::string& order, const Position& position)
{
    // With the replace handler, a string that is not valid UTF-8 gets substitute characters; the
    // default handler would throw.
    const std::string json = nlohmann::json::array({order, position.seq, position.value.toJson()})
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The length macro counts a terminating NUL: 11 bytes of JSON become 15 characters in a buffer
    // of 16.
    std::string text(sodium_base64_ENCODED_LEN(json.size(), base64Variant), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(json.data()),
                      json.size(), base64Variant);
    text.pop_back(); // the terminating NUL
    return text;
}

QueryCursor::Position QueryCursor::decode(const std::string& text, const std::string& order)
{
    std::string json(text.size(), '\0');
    std::size_t size = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at a foreign character and still reports success, so
    // the end has to be compared too.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(json.data()), json.size(), text.data(),
                          text.size(), nullptr, &size, &end, base64Variant) != 0 ||
        end != text.data() + text.size()) {
        throw notACursor();
    }
    json.resize(size);
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    // Parsing without exceptions yields a discarded value on bad JSON, which is no array and fails
    // here. The size is tested before the elements are touched. An integer of 2^63 turns negative
    // when converted and is refused as well.
    if (!parsed.is_array() || parsed.size() != 3 || parsed[0] != order ||
        !parsed[1].is_number_integer() || parsed[1].get<std::int64_t>() < 0) {
        throw notACursor();
    }
    Position position;
    position.seq = parsed[1].get<std::int64_t>();
    try {
        position.value = wire::Value::fromJson(parsed[2]);
    } catch (const wire::ValueError&) {
        throw notACursor();
    }
    return position;
}

QueryCursor::Position QueryCursor::positionOf(const storage::StoredRecord& record,
                                              const std::string& order)
{
    Position position{record.seq, {}};
    if (order == "createdAt") {
        position.value = wire::Value(wire::Date{record.createdAt});
    } else if (order == "updatedAt") {
        position.value = wire::Value(wire::Date{record.updatedAt});
    } else if (!order.empty()) {
        // A record without the key keeps the default value, and its seq still says where it
        // stands.
        const auto it = record.data.find(order);
        if (it != record.data.end()) {
            position.value = it->second;
        }
    }
    return position;
}

} // namespace quillora::server
