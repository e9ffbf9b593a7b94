// One log line per request, with method, path, status and time, and never a secret.
#include "ServerFixture.h"

#include <sstream>

namespace {

class RequestLogTest : public ServerFixture
{
};

TEST_F(RequestLogTest, EachRequestLogsOneLineWithoutTokensPasswordsOrBodies)
{
    config().logRequests = true;
    restartServer();
    testing::internal::CaptureStderr();
    const auto signup = call("POST", "/v1/users",
                             {{"username", "log@example.org"},
                              {"password", "Sesame4711"},
                              {"data", {{"fullName", "Secret Name"}}}});
    const std::string token = signup.json()["sessionToken"];
    call("GET", "/v1/users/me?include=secretParam", nullptr, token);
    call("POST", "/v1/query", {{"kind", "Nothing"}}, "wrongtoken123");
    client.reset(); // the server has answered everything; its lines are written
    server->stop();
    const std::string log = testing::internal::GetCapturedStderr();

    std::istringstream lines(log);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) {
        all.push_back(line);
    }
    ASSERT_EQ(all.size(), 3u) << log;
    EXPECT_NE(all[0].find(" POST /v1/users 201 "), std::string::npos) << all[0];
    EXPECT_NE(all[1].find(" GET /v1/users/me 200 "), std::string::npos) << all[1];
    EXPECT_NE(all[2].find(" POST /v1/query 401 "), std::string::npos) << all[2];
    for (const std::string& secret : {token, std::string("Sesame4711"), std::string("Secret Name"),
                                      std::string("log@example.org"), std::string("secretParam"),
                                      std::string("wrongtoken123")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

} // namespace
