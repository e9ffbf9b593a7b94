// What was acknowledged is still there after the server stops and starts again.
#include "ServerFixture.h"

using nlohmann::json;

namespace {

// The test builds an account, a record with a relation and a counter, and an uploaded file,
// restarts the server over the same database and reads each of them back through the API. The ids
// and the session token from before the restart are used again after it, so they must still be
// valid for the new server.
class RestartTest : public ServerFixture
{
};

TEST_F(RestartTest, RecordsRelationsFilesAndSessionsSurviveARestart)
{
    const Account ann = signUp("ann@example.org", {{"fullName", "Ann"}});
    const std::string classId = create(ann, "Class", {{"name", "History"}, {"classCode", "QWERT"}});
    ASSERT_EQ(call("PATCH", "/v1/records/Class/" + classId,
                   {{"addRelation", {{"students", {ref("User", ann.id)}}}},
                    {"increment", {{"visits", {{"by", 3}}}}}},
                   ann.token)
                  .status,
              200u);
    // Goes to the client directly, since call() would dump the body as JSON and put quotes around
    // the bytes; the headers are therefore spelled out here.
    const auto file = client->request("POST", "/v1/files?name=notes", "bytes",
                                      {{"X-Quillora-Application-Id", applicationId},
                                       {"X-Quillora-Client-Key", clientKey},
                                       {"X-Quillora-Session-Token", ann.token}});
    ASSERT_EQ(file.status, 201u);
    const std::string fileId = file.json()["file"]["id"];
    // The whole answer is kept, so the comparison after the restart also covers the visits
    // counter, which the increment started from a missing field.
    const json before = call("GET", "/v1/records/Class/" + classId, nullptr, ann.token).json();

    restartServer();

    EXPECT_EQ(call("GET", "/v1/users/me", nullptr, ann.token).json()["user"]["objectId"], ann.id);
    EXPECT_EQ(call("GET", "/v1/records/Class/" + classId, nullptr, ann.token).json(), before);
    EXPECT_EQ(
        query(ann, {{"kind", "Class"}, {"where", {{"classCode", "QWERT"}}}})["records"].size(), 1u);
    EXPECT_EQ(query(ann, {{"relatedTo", {{"kind", "Class"}, {"id", classId}, {"key", "students"}}},
                          {"count", true}})["count"],
              1);
    EXPECT_EQ(call("GET", "/v1/files/" + fileId, nullptr, ann.token).body, "bytes");
    EXPECT_EQ(call("POST", "/v1/login", {{"username", "ann@example.org"}, {"password", "secret1"}})
                  .status,
              200u);
    // Ids keep coming from the same space: a new record never takes an old one's id.
    EXPECT_NE(create(ann, "Class", {{"name", "New"}}), classId);
}

} // namespace
