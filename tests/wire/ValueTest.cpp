/*
 * Checks the JSON form of wire values in both directions, and the character and length rules for
 * names. One table pairs values with their forms and runs them through toJson and fromJson; a
 * second lists text that parses as JSON but must make fromJson throw ValueError. The last test
 * calls the Name checks directly.
 */
#include "wire/Value.h"

#include "wire/Name.h"
#include "wire/ValueError.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace quillora::wire;

namespace {

TEST(ValueTest, EachTypeRoundTripsThroughItsJsonForm)
{
    // -9007199254740993 is -(2^53 + 1), which a double cannot hold exactly, so that case fails if
    // integers ever pass through floating point.
    const std::vector<std::pair<Value, json>> cases = {
        {Value(), nullptr},
        {Value(true), true},
        {Value(std::int64_t{-9007199254740993}), -9007199254740993},
        {Value(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max()},
        {Value(1.5), {{"type", "float"}, {"value", 1.5}}},
        {Value(2.0), {{"type", "float"}, {"value", 2.0}}},
        {Value("Algebra 1"), "Algebra 1"},
        {Value(""), ""},
        {Value(Date{1765692000000}), {{"type", "date"}, {"ms", 1765692000000}}},
        {Value(Reference{"Class", "k3J9sPq2Lm"}),
         {{"type", "ref"}, {"kind", "Class"}, {"id", "k3J9sPq2Lm"}}},
        {Value(FileReference{"profilePic", "f8Qm2LpX0aZr4TbN"}),
         {{"type", "file"}, {"name", "profilePic"}, {"id", "f8Qm2LpX0aZr4TbN"}}},
        {Value(RelationMarker{"User"}), {{"type", "relation"}, {"kind", "User"}}},
    };
    for (const auto& [value, form] : cases) {
        SCOPED_TRACE(form.dump());
        EXPECT_EQ(value.toJson(), form);
        // Equality also compares which alternative is held, so 2.0 coming back as the integer 2
        // would fail here.
        EXPECT_EQ(Value::fromJson(form), value);
    }
    // A plain non-integer number is a float; a float that holds a whole number stays one.
    EXPECT_TRUE(Value::fromJson(json::parse("2.5")).is<double>());
    EXPECT_TRUE(Value::fromJson(json::parse(R"({"type":"float","value":3})")).is<double>());
}

TEST(ValueTest, MalformedValuesAreRefused)
{
    // 18446744073709551615 is 2^64 - 1: it parses as an unsigned number but exceeds the signed
    // 64-bit range.
    const std::vector<const char*> cases = {
        "[1]",
        "18446744073709551615",
        R"({"value": 1})",
        R"({"type": 5})",
        R"({"type": "pointer"})",
        R"({"type": "float"})",
        R"({"type": "float", "value": "1"})",
        R"({"type": "date", "ms": 1.5})",
        R"({"type": "date"})",
        R"({"type": "ref", "kind": "Class"})",
        R"({"type": "ref", "kind": "Cl ass", "id": "abc"})",
        R"({"type": "ref", "kind": "Class", "id": "a/b"})",
        R"({"type": "ref", "kind": "Class", "id": ""})",
        R"({"type": "file", "name": "../x", "id": "abc"})",
        R"({"type": "relation"})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Value::fromJson(json::parse(text)), ValueError);
    }
}

TEST(NameTest, OnlyShortWordCharacterNamesAreValid)
{
    EXPECT_TRUE(Name::isValid("asignee"));
    EXPECT_TRUE(Name::isValid("Task_Completion2"));
    EXPECT_TRUE(Name::isValid(std::string(64, 'a')));
    // The 65-letter name is one past maxLength, and "ä" fails because its bytes lie outside ASCII.
    for (const std::string& bad :
         std::vector<std::string>{"", "a b", "a-b", "a.b", "ä", "x;DROP", std::string(65, 'a')}) {
        EXPECT_FALSE(Name::isValid(bad)) << bad;
    }
    EXPECT_TRUE(Name::isValidId("k3J9sPq2Lm"));
    // An underscore is allowed in names but not in ids.
    EXPECT_FALSE(Name::isValidId("k3J9_Pq2Lm"));
    EXPECT_TRUE(Name::isValidFileName("photo.png"));
    EXPECT_FALSE(Name::isValidFileName(".hidden"));
    EXPECT_FALSE(Name::isValidFileName("a/b"));
}

} // namespace
