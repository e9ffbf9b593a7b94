// Write batches: checks and writes to several records that apply together or not at all.
#include "ServerFixture.h"

#include <atomic>
#include <thread>

using nlohmann::json;

namespace {

class BatchTest : public ServerFixture
{
protected:
    // The base class goes first, since the calls below already need its server. Each test then
    // starts with a copy that is not completed and a member with 12 points.
    void SetUp() override
    {
        ServerFixture::SetUp();
        ann = signUp("ann@example.org");
        copy = create(ann, "TaskCompletion", {{"isCompleted", false}});
        member = create(ann, "ClassMember", {{"pointsEarned", 12}});
    }

    // Reads the record anew over HTTP, so a test sees what the store kept and not just what the
    // batch answered.
    json stored(const std::string& kind, const std::string& id)
    {
        return call("GET", "/v1/records/" + kind + "/" + id, nullptr, ann.token)
            .json()["record"]["data"];
    }

    // Marks the copy complete and adds its points, unless it was marked already.
    json marking(std::int64_t points) const
    {
        // The check looks for the copy by id and by its flag being false: it finds 1 record before
        // the first marking and 0 after it, and 0 differs from the count of 1 asked for. The flag
        // and the points change in one batch, so points cannot be added without the mark.
        return {{"checks",
                 {{{"query",
                    {{"kind", "TaskCompletion"},
                     {"where", {{"objectId", copy}, {"isCompleted", false}}}}},
                   {"count", 1}}}},
                {"writes",
                 {{{"update", "TaskCompletion"}, {"id", copy}, {"set", {{"isCompleted", true}}}},
                  {{"update", "ClassMember"},
                   {"id", member},
                   {"increment", {{"pointsEarned", {{"by", points}, {"floor", 0}}}}}}}}};
    }

    Account ann;
    std::string copy;
    std::string member;
};

// Results come in the order of the writes: the copy first, then the member with 12 + 10 = 22
// points.
TEST_F(BatchTest, AppliesEveryWriteAndAnswersEachInOrder)
{
    const auto response = call("POST", "/v1/batch", marking(10), ann.token);
    ASSERT_EQ(response.status, 200u) << response.body;
    EXPECT_TRUE(
        containsJson(response.json(), {{"results",
                                        {{{"record", {{"data", {{"isCompleted", true}}}}}},
                                         {{"record", {{"data", {{"pointsEarned", 22}}}}}}}}}));
    EXPECT_EQ(stored("ClassMember", member)["pointsEarned"], 22);
}

// The second batch is the same as the first, but its check now finds no unmarked copy. The points
// stay at 22; 32 would mean that the increment ran in spite of the failed check.
TEST_F(BatchTest, AFailedCheckIsAConflictAndChangesNothing)
{
    ASSERT_EQ(call("POST", "/v1/batch", marking(10), ann.token).status, 200u);
    // A second phone with the same stale list marks the same copy again.
    const auto again = call("POST", "/v1/batch", marking(10), ann.token);
    EXPECT_EQ(again.status, 409u);
    EXPECT_EQ(again.json()["code"], "conflict");
    EXPECT_EQ(stored("ClassMember", member)["pointsEarned"], 22);
}

struct RefusedCase
{
    // Becomes part of the test's name, so it must be unique in the table and use only letters and
    // digits, without spaces.
    const char* name;
    json batch; // {copy} and {member} stand for the fixture's records
    unsigned status;
    const char* code;
};

// Each row runs as a test of its own with a new set-up, so what one batch did cannot hide or cause
// a failure in the next.
class RefusedBatch : public BatchTest, public ::testing::WithParamInterface<RefusedCase>
{
};

// Each batch sets the copy's flag first, so a refusal that kept anything would show.
TEST_P(RefusedBatch, ChangesNothing)
{
    // The table is built before any record exists, so the ids can only be put in here, while the
    // test runs.
    std::string text = GetParam().batch.dump();
    for (const auto& [name, id] : {std::pair{"{copy}", copy}, std::pair{"{member}", member}}) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
            text.replace(at, std::string(name).size(), id);
        }
    }
    const auto response = call("POST", "/v1/batch", json::parse(text), ann.token);
    EXPECT_EQ(response.status, GetParam().status) << response.body;
    EXPECT_EQ(response.json()["code"], GetParam().code) << response.body;
    // Three reads for three kinds of leftover: the flag that setFlag would have turned to true,
    // the member's 12 points, and a note that createNote would have added.
    EXPECT_EQ(stored("TaskCompletion", copy)["isCompleted"], false);
    EXPECT_EQ(stored("ClassMember", member)["pointsEarned"], 12);
    EXPECT_EQ(query(ann, {{"kind", "Note"}, {"count", true}})["count"], 0);
}

// This and createNote must stand above refusedCases, which copies them: constants in one file are
// initialised from top to bottom.
const json setFlag = {
    {"update", "TaskCompletion"}, {"id", "{copy}"}, {"set", {{"isCompleted", true}}}};
const json createNote = {{"create", "Note"}, {"data", {{"text", "kept?"}}}};

json writes(std::initializer_list<json> list)
{
    return {{"writes", list}};
}

// Makes a batch with a single check, which holds when the query finds exactly the given number of
// records.
json withCheck(const json& query, int count, std::initializer_list<json> list)
{
    return {{"checks", {{{"query", query}, {"count", count}}}}, {"writes", list}};
}

// The first row asks for 12 - 13 = -1 with a "min" of 0. Unlike "floor", which would stop at 0 and
// succeed, "min" refuses the whole batch. The check that differs expects 0 members where the
// set-up made 1. The missing record comes third, after a valid update and a valid create, so both
// must be undone. The id in the User row belongs to no account made here, yet the answer is 403
// and not 404.
const std::vector<RefusedCase> refusedCases = {
    {"SpendingBelowTheMinimum",
     writes({setFlag,
             {{"update", "ClassMember"},
              {"id", "{member}"},
              {"increment", {{"pointsEarned", {{"by", -13}, {"min", 0}}}}}}}),
     409, "conflict"},
    {"ACheckOnACountThatDiffers", withCheck({{"kind", "ClassMember"}}, 0, {setFlag}), 409,
     "conflict"},
    {"ALaterWriteToARecordThatIsGone",
     writes({setFlag,
             createNote,
             {{"update", "ClassMember"}, {"id", "Nobody1234"}, {"set", {{"a", 1}}}}}),
     404, "not_found"},
    {"AnotherUsersAccount",
     writes({setFlag, {{"update", "User"}, {"id", "Nobody1234"}, {"set", {{"a", 1}}}}}), 403,
     "forbidden"},
    {"NoWrites", {{"writes", json::array()}}, 400, "bad_request"},
    {"AWriteWithoutAnAction", writes({setFlag, {{"id", "{copy}"}}}), 400, "bad_request"},
    {"AnUnknownFieldInAWrite",
     writes({setFlag, {{"delete", "Note"}, {"id", "{copy}"}, {"set", json::object()}}}), 400,
     "bad_request"},
    {"ACheckWithAnOrder", withCheck({{"kind", "Note"}, {"orderAscending", "text"}}, 0, {setFlag}),
     400, "bad_request"},
    {"ANegativeCount", withCheck({{"kind", "Note"}}, -1, {setFlag}), 400, "bad_request"},
    {"AnInvalidKindToCreate", writes({setFlag, {{"create", "No te"}, {"data", json::object()}}}),
     400, "invalid_name"},
};

INSTANTIATE_TEST_SUITE_P(Batch, RefusedBatch, ::testing::ValuesIn(refusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& tested) {
                             return std::string(tested.param.name);
                         });

// Clears a reference and deletes the record it pointed to in one batch, so no reader finds the
// member pointing to a reward that is gone.
TEST_F(BatchTest, DeletesAndClearsTogether)
{
    const std::string reward = create(ann, "Reward", {{"title", "Pizza"}});
    ASSERT_EQ(call("PATCH", "/v1/records/ClassMember/" + member,
                   {{"set", {{"desiredReward", ref("Reward", reward)}}}}, ann.token)
                  .status,
              200u);
    const auto response =
        call("POST", "/v1/batch",
             {{"writes",
               {{{"update", "ClassMember"}, {"id", member}, {"set", {{"desiredReward", nullptr}}}},
                {{"delete", "Reward"}, {"id", reward}}}}},
             ann.token);
    ASSERT_EQ(response.status, 200u) << response.body;
    // A delete has no record to return, but still fills its place with an empty object, which
    // keeps results and writes in step.
    EXPECT_EQ(response.json()["results"][1], json::object());
    // Holds for a key stored as null and for one that is absent alike.
    EXPECT_TRUE(stored("ClassMember", member)["desiredReward"].is_null());
    EXPECT_EQ(call("GET", "/v1/records/Reward/" + reward, nullptr, ann.token).status, 404u);
}

// Two phones spend the same points at once: exactly one claim goes through.
TEST_F(BatchTest, ConcurrentClaimsSpendThePointsOnce)
{
    const std::string reward = create(ann, "Reward", {{"pointsRequired", 10}});
    // Claims are guarded twice. The check needs the member to have this reward chosen still, and
    // the first claim clears that choice. The "min" of 0 would also stop a second claim, as 12 -
    // 10 = 2 and 2 - 10 = -8.
    const json claim = {
        {"checks",
         {{{"query",
            {{"kind", "ClassMember"},
             {"where", {{"objectId", member}, {"desiredReward", ref("Reward", reward)}}}}},
           {"count", 1}}}},
        {"writes",
         {{{"update", "ClassMember"},
           {"id", member},
           {"set", {{"desiredReward", nullptr}}},
           {"increment", {{"pointsEarned", {{"by", -10}, {"min", 0}}}}}},
          {{"update", "Reward"},
           {"id", reward},
           {"addRelation", {{"usersWhoEarned", {ref("User", ann.id)}}}}}}}};
    // Whether the requests really overlap depends on timing, so the race is run five times.
    for (int round = 0; round < 5; ++round) {
        // The round before left no chosen reward and 2 points, so both are put back; without this,
        // every claim after the first round would be refused.
        ASSERT_EQ(call("PATCH", "/v1/records/ClassMember/" + member,
                       {{"set", {{"desiredReward", ref("Reward", reward)}, {"pointsEarned", 12}}}},
                       ann.token)
                      .status,
                  200u);
        std::atomic<int> claimed = 0;
        std::atomic<int> refused = 0;
        std::vector<std::thread> phones;
        for (int phone = 0; phone < 4; ++phone) {
            phones.emplace_back([&] {
                // Each thread has a client of its own, so the requests do not wait for each other
                // on a shared one.
                HttpTestClient own(server->port());
                const auto response = own.request("POST", "/v1/batch", claim.dump(),
                                                  {{"X-Quillora-Application-Id", applicationId},
                                                   {"X-Quillora-Client-Key", clientKey},
                                                   {"X-Quillora-Session-Token", ann.token}});
                (response.status == 200 ? claimed : refused) += 1;
                // A loser must be refused as a conflict, not with some other error that would also
                // count as refused. The body is parsed only when the status is not 200.
                EXPECT_TRUE(response.status == 200 || response.json()["code"] == "conflict")
                    << response.body;
            });
        }
        // The threads use the counters and the claim by reference, so they must all end before the
        // counts are read and the round's variables go away.
        for (auto& phone : phones) {
            phone.join();
        }
        EXPECT_EQ(claimed, 1);
        EXPECT_EQ(refused, 3);
        // One claim leaves 12 - 10 = 2 points, which shows that the three refused batches took
        // nothing.
        EXPECT_EQ(stored("ClassMember", member)["pointsEarned"], 2);
    }
}

} // namespace
