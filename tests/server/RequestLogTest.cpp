// One log line per request, with method, path, status and time, and never a secret.
#include "ServerFixture.h"

#include <sstream>

namespace {

// Both tests capture the stderr of a server running inside the test process and inspect the text
// once that server has stopped. The fixture starts its server with logging off, so each test turns
// logRequests on and restarts first. The order matters: restart, capture, send the requests, drop
// the client, stop the server, then read what was captured.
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
    // An ASSERT, because the indexes below would read past the end of a shorter vector.
    ASSERT_EQ(all.size(), 3u) << log;
    EXPECT_NE(all[0].find(" POST /v1/users 201 "), std::string::npos) << all[0];
    // The space straight after "me" shows that the query string is left out of the logged path.
    EXPECT_NE(all[1].find(" GET /v1/users/me 200 "), std::string::npos) << all[1];
    EXPECT_NE(all[2].find(" POST /v1/query 401 "), std::string::npos) << all[2];
    for (const std::string& secret : {token, std::string("Sesame4711"), std::string("Secret Name"),
                                      std::string("log@example.org"), std::string("secretParam"),
                                      std::string("wrongtoken123")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(RequestLogTest, BytesOfThePathThatAreNotPrintableAreEscaped)
{
    config().logRequests = true;
    restartServer();
    testing::internal::CaptureStderr();
    EXPECT_EQ(client->raw("GET /\xff\xfe\x1b HTTP/1.1\r\nHost: x\r\n\r\n").status, 400u);
    HttpTestClient other(server->port());
    EXPECT_EQ(other.raw("GET /a\xff\xfe HTTP/1.1\r\nHost: x\r\n\r\n").status, 404u);
    client.reset();
    server->stop();
    const std::string log = testing::internal::GetCapturedStderr();
    // The doubled backslashes make the log hold the four characters \xff, not the byte itself.
    EXPECT_NE(log.find(" GET /a\\xff\\xfe 404 "), std::string::npos) << log;
    for (const char c : log) {
        // Where char is signed, the byte 0xff reads as -1; the cast makes it 255 for the range
        // check and the message.
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7f)) << "byte " << int(byte);
    }
}

} // namespace
