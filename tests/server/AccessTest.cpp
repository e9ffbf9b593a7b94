// Who may call what: the application headers, sessions and account ownership.
#include "ServerFixture.h"

using nlohmann::json;

namespace {

class AccessTest : public ServerFixture
{
};

// Sends each row with the headers its credentials call for and checks the status, the code and a
// non-empty error text. Rows run against one store, so the reads after the loop judge all the
// refused writes together.
TEST_F(AccessTest, RefusalsAreClearErrors)
{
    const Account owner = signUp("owner@example.org", {{"fullName", "Owner"}});
    const Account other = signUp("other@example.org");
    const std::string taskId = create(owner, "Task", {{"name", "Owner's task"}});

    // What a request carries. None sends no headers at all, WrongKey pairs a false client key with
    // a live session, NoSession leaves the session header out, BadToken sends 64 letters that no
    // log-in gave out, and Other is a complete, valid call by the second account.
    enum class Credentials
    {
        None,
        WrongKey,
        NoSession,
        BadToken,
        Other
    };
    struct Case
    {
        const char* name;
        Credentials credentials;
        const char* method;
        std::string target;
        // Null means no body: it goes out as an empty string, not as the text "null".
        json body;
        unsigned status;
        const char* code;
    };
    // The log-in row names an account that exists, so its 401 must come from the missing headers
    // and reads "unauthorized", not "invalid_credentials". In the last row the second account
    // tries to delete itself: that 403 has nothing to do with ownership.
    const std::vector<Case> cases = {
        {"no application headers",
         Credentials::None,
         "POST",
         "/v1/login",
         {{"username", "owner@example.org"}, {"password", "secret1"}},
         401,
         "unauthorized"},
        {"wrong client key", Credentials::WrongKey, "GET", "/v1/records/Task/" + taskId, nullptr,
         401, "unauthorized"},
        {"wrong key even for sign-up",
         Credentials::WrongKey,
         "POST",
         "/v1/users",
         {{"username", "x@example.org"}, {"password", "secret1"}},
         401,
         "unauthorized"},
        {"no session for a read", Credentials::NoSession, "GET", "/v1/records/Task/" + taskId,
         nullptr, 401, "invalid_session"},
        {"no session for a query",
         Credentials::NoSession,
         "POST",
         "/v1/query",
         {{"kind", "Task"}},
         401,
         "invalid_session"},
        {"no session for a file", Credentials::NoSession, "POST", "/v1/files?name=a", nullptr, 401,
         "invalid_session"},
        {"unknown token", Credentials::BadToken, "GET", "/v1/users/me", nullptr, 401,
         "invalid_session"},
        {"another user's account",
         Credentials::Other,
         "PATCH",
         "/v1/records/User/" + owner.id,
         {{"set", {{"fullName", "Mallory"}}}},
         403,
         "forbidden"},
        {"another user's relation",
         Credentials::Other,
         "PATCH",
         "/v1/records/User/" + owner.id,
         {{"addRelation", {{"classes", {ref("Task", taskId)}}}}},
         403,
         "forbidden"},
        {"a user by record creation",
         Credentials::Other,
         "POST",
         "/v1/records/User",
         {{"data", {{"fullName", "Fake"}}}},
         403,
         "forbidden"},
        {"deleting an account", Credentials::Other, "DELETE", "/v1/records/User/" + other.id,
         nullptr, 403, "forbidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> headers;
        if (c.credentials != Credentials::None) {
            headers = {{"X-Quillora-Application-Id", applicationId},
                       {"X-Quillora-Client-Key",
                        c.credentials == Credentials::WrongKey ? std::string(40, 'x') : clientKey}};
        }
        // WrongKey gets a live token too. Its rows must still answer "unauthorized", which shows
        // that a good session does not make up for a bad key.
        if (c.credentials == Credentials::BadToken) {
            headers["X-Quillora-Session-Token"] = std::string(64, 'a');
        } else if (c.credentials == Credentials::Other || c.credentials == Credentials::WrongKey) {
            headers["X-Quillora-Session-Token"] = other.token;
        }
        const auto response =
            client->request(c.method, c.target, c.body.is_null() ? "" : c.body.dump(), headers);
        EXPECT_EQ(response.status, c.status) << response.body;
        EXPECT_EQ(response.json()["code"], c.code) << response.body;
        EXPECT_FALSE(response.json()["error"].get<std::string>().empty());
    }
    // Read with the owner's own token: the refused rows tried to set fullName to "Mallory" and to
    // add a relation under "classes", and neither may have left a trace.
    const auto ownerNow = call("GET", "/v1/users/me", nullptr, owner.token).json()["user"]["data"];
    EXPECT_EQ(ownerNow["fullName"], "Owner");
    EXPECT_FALSE(ownerNow.contains("classes"));
}

} // namespace
