// Bad input: each request gets a clear JSON error with a stable code, nothing in the
// store changes, and the server goes on serving.
#include "ServerFixture.h"

#include <limits>

using nlohmann::json;

namespace {

// Sends bad requests to a live server and checks that each is refused in a fixed way, with no
// effect on later requests. The first test stores a small set of records, runs a table of faulty
// calls against it under a valid session, and compares what the store answers before and after.
// The other two write raw bytes instead, because their faults lie in the HTTP framing below the
// JSON interface, and there the state of the connection after the answer matters as much as the
// status.
class MalformedTest : public ServerFixture
{
protected:
    // Every record of the kinds the scenario uses, as the store answers them.
    json snapshot(const Account& as)
    {
        // Maps each kind to its list of records, read through the ordinary query call, so it holds
        // what this account can see. The setup makes no Task, yet many bad requests try to, so a
        // Task that appears here later came from a request that should have been refused.
        json all = json::object();
        for (const char* kind : {"Class", "Task", "User", "Pupil"}) {
            all[kind] = query(as, {{"kind", kind}})["records"];
        }
        return all;
    }
};

TEST_F(MalformedTest, EachBadRequestIsRefusedAndChangesNothing)
{
    const Account ann = signUp("ann@example.org");
    const std::string pupil = create(ann, "Pupil", {{"name", "P"}});
    // The values are chosen for the cases below: "name" and "code" are plain text, to be hit by a
    // relation change and an increment, and "big" is 9223372036854775807, so that an increment by
    // 1 no longer fits in 64 signed bits.
    const std::string classId = create(
        ann, "Class",
        {{"name", "Math"}, {"code", "ABCDE"}, {"big", std::numeric_limits<std::int64_t>::max()}});
    // Makes "students" a relation, which the cases need for writing a value onto it and for
    // comparing it in a query. It is an ASSERT because without it those cases would test something
    // else.
    ASSERT_EQ(call("PATCH", "/v1/records/Class/" + classId,
                   {{"addRelation", {{"students", {ref("Pupil", pupil)}}}}}, ann.token)
                  .status,
              200u);
    const std::string record = "/v1/records/Class/" + classId;
    // Must come after the whole setup and before the first case, or the comparison at the end
    // would report the setup's own changes.
    const json before = snapshot(ann);

    // The target and body own their text because some are built at run time from ids and long
    // strings; the other texts are literals.
    struct Case
    {
        const char* name;
        const char* method;
        std::string target;
        std::string body;
        unsigned status;
        const char* code;
    };
    // Puts one value under the key "x" of a record body. A braced list of pairs becomes an object,
    // so {{"type", "blob"}} gives {"data":{"x":{"type":"blob"}}}, while {1, 2} becomes an array.
    const auto tagged = [](const json& value) { return json{{"data", {{"x", value}}}}.dump(); };
    // All cases share one record and rely on the earlier ones having left it alone. Some mix good
    // and bad parts: setting "name" to "Changed" beside an increment of the text "code" must fail
    // as a whole, leaving "Math". A missing record that the call itself acts on gives 404, but one
    // merely referred to by a value gives 400. The number 18446744073709551615 fits 64 bits only
    // without a sign, so it is refused too.
    const std::vector<Case> cases = {
        {"truncated JSON", "POST", "/v1/records/Task", R"({"data": {"name": )", 400, "bad_request"},
        {"body is not an object", "POST", "/v1/records/Task", "[1, 2]", 400, "bad_request"},
        {"unknown field", "POST", "/v1/records/Task", R"({"dat": {}})", 400, "bad_request"},
        {"data is not an object", "POST", "/v1/records/Task", R"({"data": 3})", 400, "bad_request"},
        {"kind with a dash", "POST", "/v1/records/Ta-sk", "{}", 400, "invalid_name"},
        {"kind of 65 characters", "POST", "/v1/records/" + std::string(65, 'K'), "{}", 400,
         "invalid_name"},
        {"key with a space", "POST", "/v1/records/Task", R"({"data": {"na me": 1}})", 400,
         "invalid_name"},
        {"key of 65 characters", "POST", "/v1/records/Task",
         json{{"data", {{std::string(65, 'k'), 1}}}}.dump(), 400, "invalid_name"},
        {"reserved key", "POST", "/v1/records/Task", R"({"data": {"objectId": "x"}})", 400,
         "invalid_name"},
        {"unknown value type", "POST", "/v1/records/Task", tagged({{"type", "blob"}}), 400,
         "invalid_value"},
        {"float without value", "POST", "/v1/records/Task", tagged({{"type", "float"}}), 400,
         "invalid_value"},
        {"date with text ms", "POST", "/v1/records/Task", tagged({{"type", "date"}, {"ms", "1"}}),
         400, "invalid_value"},
        {"reference to an invalid kind", "POST", "/v1/records/Task",
         tagged({{"type", "ref"}, {"kind", "Bad Kind"}, {"id", "abcdefghij"}}), 400,
         "invalid_value"},
        {"reference to a missing record", "POST", "/v1/records/Task",
         tagged(ref("Class", "zzzzzzzzzz")), 400, "invalid_value"},
        {"reference under the wrong kind", "POST", "/v1/records/Task", tagged(ref("Task", classId)),
         400, "invalid_value"},
        {"reference to a missing file", "POST", "/v1/records/Task",
         tagged({{"type", "file"}, {"name", "profilePic"}, {"id", "nofile"}}), 400,
         "invalid_value"},
        {"array value", "POST", "/v1/records/Task", tagged({1, 2}), 400, "invalid_value"},
        {"integer beyond 64 bits", "POST", "/v1/records/Task",
         R"({"data": {"x": 18446744073709551615}})", 400, "invalid_value"},
        {"relation written as a value", "PATCH", record,
         json{{"set", {{"more", {{"type", "relation"}, {"kind", "Pupil"}}}}}}.dump(), 400,
         "invalid_value"},
        {"a good set with a bad increment", "PATCH", record,
         R"({"set": {"name": "Changed"}, "increment": {"code": {"by": 1}}})", 400, "invalid_value"},
        {"one key set and incremented", "PATCH", record,
         R"({"set": {"n": 1}, "increment": {"n": {"by": 1}}})", 400, "bad_request"},
        {"increment past 64 bits", "PATCH", record, R"({"increment": {"big": {"by": 1}}})", 400,
         "invalid_value"},
        {"increment without by", "PATCH", record, R"({"increment": {"n": {"floor": 0}}})", 400,
         "bad_request"},
        {"increment by a float", "PATCH", record, R"({"increment": {"n": {"by": 1.5}}})", 400,
         "bad_request"},
        {"increment with an unknown field", "PATCH", record,
         R"({"increment": {"n": {"by": 1, "flor": 0}}})", 400, "bad_request"},
        {"relation member that is no reference", "PATCH", record,
         R"({"addRelation": {"students": ["x"]}})", 400, "invalid_value"},
        {"relation onto a plain value", "PATCH", record,
         json{{"addRelation", {{"name", {ref("Pupil", pupil)}}}}}.dump(), 400, "invalid_value"},
        {"value onto a relation", "PATCH", record, R"({"set": {"students": 1}})", 400,
         "invalid_value"},
        {"change of a missing record", "PATCH", "/v1/records/Class/zzzzzzzzzz",
         R"({"set": {"n": 1}})", 404, "not_found"},
        {"body over the limit", "POST", "/v1/records/Task",
         json{{"data", {{"text", std::string(20 * 1024, 'a')}}}}.dump(), 413, "too_large"},
        {"query without kind", "POST", "/v1/query", R"({"where": {}})", 400, "bad_request"},
        {"query comparing a relation", "POST", "/v1/query",
         R"({"kind": "Class", "where": {"students": {"type": "relation", "kind": "Pupil"}}})", 400,
         "invalid_value"},
        {"query with a negative limit", "POST", "/v1/query", R"({"kind": "Class", "limit": -1})",
         400, "bad_request"},
        {"query with a text limit", "POST", "/v1/query", R"({"kind": "Class", "limit": "5"})", 400,
         "bad_request"},
        {"query of a missing relation owner", "POST", "/v1/query",
         R"({"relatedTo": {"kind": "Class", "id": "zzzzzzzzzz", "key": "students"}})", 404,
         "not_found"},
        {"include of a non-name", "POST", "/v1/query", R"({"kind": "Class", "include": [1]})", 400,
         "bad_request"},
        {"unknown call", "GET", "/v1/nothing", "", 404, "not_found"},
        {"wrong method", "PUT", record, "{}", 405, "method_not_allowed"},
        {"sign-up without password", "POST", "/v1/users", R"({"username": "b@example.org"})", 400,
         "bad_request"},
        {"sign-up with a taken name", "POST", "/v1/users",
         R"({"username": "ann@example.org", "password": "x"})", 409, "username_taken"},
        {"sign-up planting a password key", "POST", "/v1/users",
         R"({"username": "c@example.org", "password": "x", "data": {"password": "x"}})", 400,
         "bad_request"},
        {"renaming oneself", "PATCH", "/v1/records/User/" + ann.id,
         R"({"set": {"username": "eve@example.org"}})", 400, "bad_request"},
    };
    // Every case carries valid keys and a session, so a refusal comes from the fault under test
    // and not from missing credentials.
    const std::map<std::string, std::string> headers{{"X-Quillora-Application-Id", applicationId},
                                                     {"X-Quillora-Client-Key", clientKey},
                                                     {"X-Quillora-Session-Token", ann.token}};
    for (const Case& c : cases) {
        // Names the case in any failure message, as all of them fail on the same few lines.
        SCOPED_TRACE(c.name);
        const auto response = client->request(c.method, c.target, c.body, headers);
        EXPECT_EQ(response.status, c.status) << response.body;
        const json error = response.json();
        EXPECT_EQ(error["code"], c.code) << response.body;
        // Only the code is compared exactly; the message may be reworded as long as it is text and
        // not empty. The type is tested first because get would throw on anything else.
        EXPECT_TRUE(error["error"].is_string() && !error["error"].get<std::string>().empty());
    }
    // Compares whole records, so a changed value, an extra record and a lost one all show.
    EXPECT_EQ(snapshot(ann), before);
    EXPECT_EQ(call("GET", "/health").status, 200u);
}

TEST_F(MalformedTest, BrokenHttpIsAnsweredAndTheConnectionClosed)
{
    // This has no HTTP version, so it is no valid request line, and the server cannot tell where a
    // next request would start.
    const auto garbage = client->raw("HELLO THERE\r\n\r\n");
    EXPECT_EQ(garbage.status, 400u);
    EXPECT_EQ(garbage.json()["code"], "bad_request");
    EXPECT_FALSE(client->isOpen());

    // The first connection is closed by now, so each further step opens its own.
    HttpTestClient second(server->port());
    // One header of 32768 characters in an otherwise valid request; status 431 means the header
    // fields are too large.
    const auto huge = second.raw(
        "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(32 * 1024, 'a') + "\r\n\r\n");
    EXPECT_EQ(huge.status, 431u);

    HttpTestClient third(server->port());
    EXPECT_EQ(third.request("GET", "/health").status, 200u);
}

// A body whose length cannot be told (a transfer coding that does not end in chunked) is
// refused and its connection closed: kept open, the body would be read as the next request,
// which a proxy in front would not have seen as one.
TEST_F(MalformedTest, AnUnknownTransferCodingClosesTheConnection)
{
    // "xchunked" merely ends in the right letters and "chunked, gzip" has the right coding in the
    // wrong place, so neither a suffix match nor a search for the word would be enough.
    for (const std::string coding : {"xchunked", "identity", "gzip", "chunked, gzip"}) {
        SCOPED_TRACE(coding);
        HttpTestClient smuggler(server->port());
        // A complete, valid request sent as the body. Were it read as a request of its own, it
        // would get an answer too.
        const std::string hidden = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
        smuggler.send("POST /v1/query HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + coding +
                      "\r\n\r\n" + hidden);
        const auto answer = smuggler.read();
        EXPECT_EQ(answer.status, 400u) << answer.body;
        EXPECT_FALSE(smuggler.isOpen());
    }
}

} // namespace
