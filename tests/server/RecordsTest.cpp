// Relations, orders and the null/absent rule, over HTTP.
#include "ServerFixture.h"

using nlohmann::json;

namespace {

// Tests start with a signed-up teacher and one Class record named "Science", which serves as the
// owner of relations and as the target of references.
class RecordsTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        teacher = signUp("teacher@example.org");
        classId = create(teacher, "Class", {{"name", "Science"}});
    }

    // Keeps the order of the answer, so comparing the result with a vector checks the order as
    // well as the members. The answer must hold "records", since operator[] on a const json cannot
    // add a missing key.
    std::vector<std::string> ids(const json& answer)
    {
        std::vector<std::string> result;
        for (const auto& record : answer["records"]) {
            result.push_back(record["objectId"]);
        }
        return result;
    }

    Account teacher;
    std::string classId;
};

TEST_F(RecordsTest, RelationMembersAreAddedOnceListedWithEqualitiesAndCounted)
{
    const std::string a = create(teacher, "Pupil", {{"name", "A"}, {"grade", 3}});
    const std::string b = create(teacher, "Pupil", {{"name", "B"}, {"grade", 4}});
    create(teacher, "Pupil", {{"name", "C"}, {"grade", 3}}); // never a member
    // Sends the given pupils in a single PATCH and returns the response, leaving the status for
    // the caller to check.
    const auto add = [&](const std::vector<std::string>& members) {
        json refs = json::array();
        for (const auto& id : members) {
            refs.push_back(ref("Pupil", id));
        }
        return call("PATCH", "/v1/records/Class/" + classId,
                    {{"addRelation", {{"students", refs}}}}, teacher.token);
    };
    ASSERT_EQ(add({a}).status, 200u);
    // Pupil A is sent a second time along with B. The request must succeed, and the list and count
    // below must show two members, not three.
    const auto second = add({a, b});
    ASSERT_EQ(second.status, 200u) << second.body;
    // The record itself shows only the relation's type and kind; its members come from a relatedTo
    // query.
    EXPECT_EQ(second.json()["record"]["data"]["students"],
              json({{"type", "relation"}, {"kind", "Pupil"}}));

    const json relatedTo = {{"kind", "Class"}, {"id", classId}, {"key", "students"}};
    EXPECT_EQ(ids(query(teacher, {{"relatedTo", relatedTo}})), (std::vector<std::string>{a, b}));
    EXPECT_EQ(query(teacher, {{"relatedTo", relatedTo}, {"count", true}})["count"], 2);
    // A and C both have grade 3, but C never joined, so getting A alone shows that the equality
    // narrows the members and not the whole kind.
    EXPECT_EQ(ids(query(teacher, {{"relatedTo", relatedTo}, {"where", {{"grade", 3}}}})),
              (std::vector<std::string>{a}));
    // Here the kind is named beside relatedTo, and the equality is on the record's own id instead
    // of a key in its data.
    EXPECT_EQ(
        ids(query(teacher,
                  {{"kind", "Pupil"}, {"relatedTo", relatedTo}, {"where", {{"objectId", b}}}})),
        (std::vector<std::string>{b}));

    // Members of another kind cannot join, and nothing of the refused write lands.
    const std::string other = create(teacher, "Class", {{"name", "Other"}});
    // One PATCH carries a valid change of name and a Class reference for a relation that holds
    // Pupils. The count staying at 2 and the name staying "Science" show that the valid half was
    // dropped too.
    const auto mixed = call(
        "PATCH", "/v1/records/Class/" + classId,
        {{"set", {{"name", "Changed"}}}, {"addRelation", {{"students", {ref("Class", other)}}}}},
        teacher.token);
    EXPECT_EQ(mixed.status, 400u);
    EXPECT_EQ(query(teacher, {{"relatedTo", relatedTo}, {"count", true}})["count"], 2);
    EXPECT_EQ(call("GET", "/v1/records/Class/" + classId, nullptr, teacher.token)
                  .json()["record"]["data"]["name"],
              "Science");
}

TEST_F(RecordsTest, DeletingAMemberTakesItOutOfTheRelation)
{
    const std::string a = create(teacher, "Pupil", {{"name", "A"}});
    ASSERT_EQ(call("PATCH", "/v1/records/Class/" + classId,
                   {{"addRelation", {{"students", {ref("Pupil", a)}}}}}, teacher.token)
                  .status,
              200u);
    // Only the pupil is deleted; no request touches the class or its relation, yet the count must
    // fall from 1 to 0.
    ASSERT_EQ(call("DELETE", "/v1/records/Pupil/" + a, nullptr, teacher.token).status, 200u);
    EXPECT_EQ(
        query(teacher, {{"relatedTo", {{"kind", "Class"}, {"id", classId}, {"key", "students"}}},
                        {"count", true}})["count"],
        0);
}

TEST_F(RecordsTest, NaturalOrderIsStableAndOrderAscendingSortsWithLimit)
{
    std::vector<std::string> created;
    // Created as 30, 10, 20, so creation order differs from both ascending and descending order,
    // and neither can pass for the natural one.
    for (int due : {30, 10, 20}) {
        created.push_back(
            create(teacher, "Task", {{"due", due}, {"myClass", ref("Class", classId)}}));
    }
    const json byClass = {{"kind", "Task"}, {"where", {{"myClass", ref("Class", classId)}}}};
    // Asked twice, since an order that held only by chance could differ the second time.
    EXPECT_EQ(ids(query(teacher, byClass)), created);
    EXPECT_EQ(ids(query(teacher, byClass)), created);

    json ordered = byClass;
    ordered["orderAscending"] = "due";
    // Sorted by due, 10, 20, 30 are the records at 1, 2 and 0.
    EXPECT_EQ(ids(query(teacher, ordered)),
              (std::vector<std::string>{created[1], created[2], created[0]}));
    // The limit must apply after sorting: 10 and 20 remain. Cutting the natural order first would
    // leave 30 and 10, and so return records 1 and 0.
    ordered["limit"] = 2;
    EXPECT_EQ(ids(query(teacher, ordered)), (std::vector<std::string>{created[1], created[2]}));
}

TEST_F(RecordsTest, NullMatchesAbsentAndNullAlike)
{
    // Three members cover the three cases: the key never given, the key given as null, and the key
    // holding a reference.
    const std::string absent = create(teacher, "Member", {{"points", 1}});
    const std::string null = create(teacher, "Member", {{"points", 2}, {"desiredReward", nullptr}});
    const std::string reward = create(teacher, "Reward", {{"title", "Pen"}});
    const std::string set = create(teacher, "Member", {{"desiredReward", ref("Reward", reward)}});

    // Reading a record back still tells the two apart: a stored null keeps its key, and a key
    // never given does not appear. Only the query below treats them alike.
    const auto stored = call("GET", "/v1/records/Member/" + null, nullptr, teacher.token).json();
    EXPECT_TRUE(stored["record"]["data"].contains("desiredReward"));
    EXPECT_TRUE(stored["record"]["data"]["desiredReward"].is_null());
    const auto never = call("GET", "/v1/records/Member/" + absent, nullptr, teacher.token).json();
    EXPECT_FALSE(never["record"]["data"].contains("desiredReward"));

    EXPECT_EQ(ids(query(teacher, {{"kind", "Member"}, {"where", {{"desiredReward", nullptr}}}})),
              (std::vector<std::string>{absent, null}));
    // The other way round, equality with a reference must leave out both the null and the absent
    // one.
    EXPECT_EQ(ids(query(teacher, {{"kind", "Member"},
                                  {"where", {{"desiredReward", ref("Reward", reward)}}}})),
              (std::vector<std::string>{set}));
}

TEST_F(RecordsTest, ValuesRoundTripWithTheirTypes)
{
    // The big number is 2^53 + 1, the smallest positive integer a double cannot hold; passing
    // through one would turn it into 9007199254740992. The empty string must come back as a
    // string, not as null or absent, and the date has negative milliseconds.
    const json data = {{"text", "x"},
                       {"empty", ""},
                       {"big", 9007199254740993LL},
                       {"float", {{"type", "float"}, {"value", 2.5}}},
                       {"flag", true},
                       {"when", {{"type", "date"}, {"ms", -1000}}},
                       {"owner", ref("Class", classId)}};
    const std::string id = create(teacher, "Sample", data);
    const auto stored = call("GET", "/v1/records/Sample/" + id, nullptr, teacher.token).json();
    EXPECT_EQ(stored["record"]["data"], data);
    // The query value must keep its full precision as well, or it would not equal the stored one.
    EXPECT_EQ(ids(query(teacher, {{"kind", "Sample"}, {"where", {{"big", 9007199254740993LL}}}})),
              (std::vector<std::string>{id}));
}

TEST_F(RecordsTest, IncludeReturnsEachReferencedRecordOnceAndSkipsDeletedOnes)
{
    const std::string gone = create(teacher, "Class", {{"name", "Gone"}});
    for (int i = 0; i < 3; ++i) {
        create(teacher, "Task", {{"myClass", ref("Class", classId)}, {"old", ref("Class", gone)}});
    }
    // Deleted only after the tasks refer to it, so their "old" references now lead nowhere.
    ASSERT_EQ(call("DELETE", "/v1/records/Class/" + gone, nullptr, teacher.token).status, 200u);
    const auto answer = query(teacher, {{"kind", "Task"}, {"include", {"myClass", "old"}}});
    EXPECT_EQ(answer["records"].size(), 3u);
    // Three tasks with two references each make six, yet only one record is included: the three to
    // the live class collapse into one, and the three to the deleted class add none and cause no
    // error. The assertion stops the test before the index below could miss.
    ASSERT_EQ(answer["included"].size(), 1u);
    EXPECT_EQ(answer["included"][0]["objectId"], classId);
}

} // namespace
