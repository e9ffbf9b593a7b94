// One log line per request, with method, path, status and time, and never a secret.
#include "ServerFixture.h"
#include "server/storage/sqlite/SqliteDatabase.h"

#include <algorithm>
#include <sstream>

namespace {

// Adds nothing to the fixture but a suite name. SetUp() starts the server with logRequests off, so
// a test here turns it on and restarts before it looks at the log.
class RequestLogTest : public ServerFixture
{
};

TEST_F(RequestLogTest, EachRequestLogsOneLineWithoutTokensPasswordsOrBodies)
{
    // The running server was built with logging off, so the setting needs a new server. The
    // capture starts after the restart and takes the whole process's stderr; the server runs in
    // this process, so its lines land there.
    config().logRequests = true;
    restartServer();
    testing::internal::CaptureStderr();
    const auto signup = call("POST", "/v1/users",
                             {{"username", "log@example.org"},
                              {"password", "Sesame4711"},
                              {"data", {{"fullName", "Secret Name"}}}});
    const std::string token = signup.json()["sessionToken"];
    call("GET", "/v1/users/me?include=secretParam", nullptr, token);
    // A made-up token is refused with 401, and the refusal must not write the token to the log
    // either.
    call("POST", "/v1/query", {{"kind", "Nothing"}}, "wrongtoken123");
    client.reset(); // the server has answered everything; its lines are written
    server->stop();
    const std::string log = testing::internal::GetCapturedStderr();

    std::istringstream lines(log);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) {
        all.push_back(line);
    }
    // Exactly one line per call: a further line, even one written while the server stops, fails
    // the test.
    ASSERT_EQ(all.size(), 3u) << log;
    EXPECT_NE(all[0].find(" POST /v1/users 201 "), std::string::npos) << all[0];
    // The space right after the path matters: had the query string been logged,
    // "/v1/users/me?include=secretParam 200" would not match.
    EXPECT_NE(all[1].find(" GET /v1/users/me 200 "), std::string::npos) << all[1];
    EXPECT_NE(all[2].find(" POST /v1/query 401 "), std::string::npos) << all[2];
    for (const std::string& secret : {token, std::string("Sesame4711"), std::string("Secret Name"),
                                      std::string("log@example.org"), std::string("secretParam"),
                                      std::string("wrongtoken123")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(RequestLogTest, JsonLinesCarryTheSameFieldsAndEveryOtherLineToo)
{
    config().logRequests = true;
    config().logFormat = quillora::server::ServerLog::Format::Json;
    // The readiness check further down meets a locked store; the short time-out makes it give up
    // after about 300 ms.
    config().dbTimeout = std::chrono::milliseconds(300);
    restartServer();
    testing::internal::CaptureStderr();
    const auto signup =
        call("POST", "/v1/users", {{"username", "json@example.org"}, {"password", "Sesame4711"}});
    call("GET", "/v1/users/me?include=secretParam", nullptr, signup.json()["sessionToken"]);
    EXPECT_EQ(client->raw("GET /a\xff\xfe HTTP/1.1\r\nHost: x\r\n\r\n").status, 404u);
    {
        // A line that is not a request's: the store is not ready.
        quillora::server::storage::SqliteDatabase locker(
            folder / "store.db", quillora::server::storage::SqliteDatabase::Mode::ReadWrite);
        // Takes SQLite's write lock on the server's own file and holds it while the check runs.
        // The answer is ignored, because the log line is what counts here.
        locker.exec("BEGIN IMMEDIATE");
        HttpTestClient(server->port()).request("GET", "/health/ready");
        locker.exec("ROLLBACK");
    }
    client.reset();
    server->stop();
    const std::string log = testing::internal::GetCapturedStderr();

    std::istringstream lines(log);
    std::vector<nlohmann::json> all;
    for (std::string line; std::getline(lines, line);) {
        // The parser rejects strings that are not valid UTF-8, so this also fails if the bytes ff
        // and fe of the path reach the log as they are.
        ASSERT_NO_THROW(all.push_back(nlohmann::json::parse(line))) << line;
        EXPECT_TRUE(all.back()["time"].is_string()) << line;
    }
    // Three requests and the "not ready" line make four. The readiness request may add a line of
    // its own, hence no exact count.
    ASSERT_GE(all.size(), 4u) << log;
    EXPECT_TRUE(containsJson(all[0], {{"level", "info"},
                                      {"message", "request"},
                                      {"method", "POST"},
                                      {"path", "/v1/users"},
                                      {"status", 201}}))
        << all[0];
    EXPECT_TRUE(all[0]["ms"].is_number()) << all[0];
    EXPECT_TRUE(containsJson(all[1], {{"path", "/v1/users/me"}, {"status", 200}})) << all[1];
    // The C++ literal stands for a single backslash before each x: once parsed, the field holds
    // the same escaped text that the plain format shows.
    EXPECT_TRUE(containsJson(all[2], {{"path", "/a\\xff\\xfe"}, {"status", 404}})) << all[2];
    // Searched for in all lines, since its place next to the readiness request's line is not
    // fixed. rfind with position 0 tests for a prefix. Reading a const object needs the key to
    // exist, so every line examined must have a level.
    const bool notReadyLogged = std::any_of(all.begin(), all.end(), [](const nlohmann::json& line) {
        return line["level"] == "error" &&
               line["message"].get<std::string>().rfind("not ready:", 0) == 0;
    });
    EXPECT_TRUE(notReadyLogged) << log;
    for (const std::string secret : {"Sesame4711", "json@example.org", "secretParam"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(RequestLogTest, BytesOfThePathThatAreNotPrintableAreEscaped)
{
    config().logRequests = true;
    restartServer();
    testing::internal::CaptureStderr();
    EXPECT_EQ(client->raw("GET /\xff\xfe\x1b HTTP/1.1\r\nHost: x\r\n\r\n").status, 400u);
    // A connection of its own, so this request does not depend on the state in which the refused
    // one left the first.
    HttpTestClient other(server->port());
    EXPECT_EQ(other.raw("GET /a\xff\xfe HTTP/1.1\r\nHost: x\r\n\r\n").status, 404u);
    client.reset();
    server->stop();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(" GET /a\\xff\\xfe 404 "), std::string::npos) << log;
    for (const char c : log) {
        // Where char is signed, 0xff would be -1; the cast makes it 255 for the range check and
        // for the message. Allowed are 0x20 to 0x7e and the newline that ends a line.
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7f)) << "byte " << int(byte);
    }
}

} // namespace
