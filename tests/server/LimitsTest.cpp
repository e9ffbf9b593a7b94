// Limits on guessing and flooding: each answers 429 with Retry-After once used up,
// changes nothing while it refuses, counts per account or per address, and ends when
// the window passes.
#include "DatabaseProbe.h"
#include "ServerFixture.h"

using nlohmann::json;
using quillora::server::RateLimit;
using std::chrono::hours;
using std::chrono::minutes;

namespace {

// Generous enough never to trip unless a test sets it low.
constexpr RateLimit unlimited{0, hours(1)};

class LimitsTest : public ServerFixture
{
protected:
    // Restarts the server with every limit off but the one a test sets.
    quillora::server::AccessLimits& limits()
    {
        auto& limits = config().limits;
        limits.logInFailuresPerAccount = limits.logInFailuresPerAddress = unlimited;
        limits.signUpsPerAddress = limits.appOpenedPerAddress = unlimited;
        limits.classCodeMissesPerAccount = limits.classCodeMissesPerAddress = unlimited;
        return limits;
    }

    HttpTestClient::Response logIn(const std::string& username, const std::string& password,
                                   HttpTestClient& from)
    {
        return from.request("POST", "/v1/login",
                            json{{"username", username}, {"password", password}}.dump(), headers());
    }

    HttpTestClient::Response signUpFrom(const std::string& username, HttpTestClient& from)
    {
        return from.request(
            "POST", "/v1/users",
            json{{"username", username}, {"password", "secret1"}, {"data", json::object()}}.dump(),
            headers());
    }

    // A query for the class with `code`; the fixture's class has "ABCDE".
    HttpTestClient::Response lookUp(const Account& as, const std::string& code,
                                    HttpTestClient& from, bool countOnly = false)
    {
        if (classId.empty()) {
            const Account teacher = signUp("teacher@example.org", {{"role", "Teacher"}});
            classId = create(teacher, "Class",
                             {{"classCode", "ABCDE"}, {"teacher", ref("User", teacher.id)}});
        }
        json body = {{"kind", "Class"}, {"where", {{"classCode", code}}}};
        if (countOnly) {
            body["count"] = true;
        }
        auto withSession = headers();
        withSession["X-Quillora-Session-Token"] = as.token;
        return from.request("POST", "/v1/query", body.dump(), withSession);
    }

    // A second client, at another address than the fixture's 127.0.0.1.
    HttpTestClient otherAddress() { return HttpTestClient(server->port(), "127.0.0.2"); }

    std::int64_t rows(const std::string& table)
    {
        return DatabaseProbe::number(config().databasePath, "SELECT count(*) FROM " + table);
    }

    std::string classId;

    static std::map<std::string, std::string> headers()
    {
        return {{"X-Quillora-Application-Id", applicationId}, {"X-Quillora-Client-Key", clientKey}};
    }
};

void expectTooMany(const HttpTestClient::Response& response, const std::string& retryAfter)
{
    EXPECT_EQ(response.status, 429u) << response.body;
    EXPECT_EQ(response.json()["code"], "too_many_requests");
    EXPECT_EQ(response.headers.count("Retry-After") ? response.headers.at("Retry-After") : "",
              retryAfter);
}

TEST_F(LimitsTest, FailedLogInsPerAccountAreLimitedFromTheirAddressUntilTheWindowPasses)
{
    limits().logInFailuresPerAccount = {3, hours(1)}; // one more each 20 minutes
    restartServer();
    signUp("ann@example.org");
    signUp("bob@example.org");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(logIn("ann@example.org", "guess" + std::to_string(i), *client).status, 401u);
    }
    // From the guessing address even the right password is refused, and no session is made.
    const auto sessions = rows("sessions");
    expectTooMany(logIn("ann@example.org", "secret1", *client), "1200");
    EXPECT_EQ(rows("sessions"), sessions);
    // The owner elsewhere is not locked out by the guesser, and another account is not
    // held up.
    auto other = otherAddress();
    EXPECT_EQ(logIn("ann@example.org", "secret1", other).status, 200u);
    EXPECT_EQ(logIn("bob@example.org", "secret1", *client).status, 200u);

    clock.advance(minutes(19));
    expectTooMany(logIn("ann@example.org", "secret1", *client), "60");
    clock.advance(minutes(1));
    EXPECT_EQ(logIn("ann@example.org", "secret1", *client).status, 200u);
}

TEST_F(LimitsTest, AUserNameThatDoesNotExistIsLimitedAlike)
{
    limits().logInFailuresPerAccount = {2, hours(1)};
    restartServer();
    EXPECT_EQ(logIn("nobody@example.org", "guess", *client).status, 401u);
    EXPECT_EQ(logIn("nobody@example.org", "guess", *client).status, 401u);
    expectTooMany(logIn("nobody@example.org", "guess", *client), "1800");
}

// A school behind one address that made many wrong guesses is slowed, never locked out:
// one try every 2 s gets through, and a right password then logs in.
TEST_F(LimitsTest, FailedLogInsPerAddressSlowTheAddressDownWithoutRefusingTheRightPassword)
{
    limits().logInFailuresPerAddress = {3, hours(3)}; // one more each hour
    restartServer();
    signUp("ann@example.org");
    for (const char* name : {"a@example.org", "b@example.org", "c@example.org"}) {
        EXPECT_EQ(logIn(name, "guess", *client).status, 401u);
    }
    EXPECT_EQ(logIn("ann@example.org", "secret1", *client).status, 200u);
    expectTooMany(logIn("ann@example.org", "guess", *client), "2");
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(logIn("ann@example.org", "guess", *client).status, 401u);
    expectTooMany(logIn("ann@example.org", "secret1", *client), "2");
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(logIn("ann@example.org", "secret1", *client).status, 200u);
    // Another address is served at full speed, right and wrong passwords alike.
    auto other = otherAddress();
    EXPECT_EQ(logIn("ann@example.org", "guess", other).status, 401u);
    EXPECT_EQ(logIn("ann@example.org", "secret1", other).status, 200u);
    EXPECT_EQ(logIn("ann@example.org", "secret1", other).status, 200u);

    // Once the window has room again, the address is at full speed again.
    clock.advance(hours(3));
    EXPECT_EQ(logIn("ann@example.org", "guess", *client).status, 401u);
    EXPECT_EQ(logIn("ann@example.org", "secret1", *client).status, 200u);
}

// Behind a reverse proxy every client shares its address: the proxy the operator names
// says which client it speaks for, and only it may.
TEST_F(LimitsTest, OnlyANamedProxySaysWhichClientALogInComesFrom)
{
    limits().logInFailuresPerAccount = {1, hours(1)};
    config().trustedProxies = {"127.0.0.1/32"};
    restartServer();
    signUp("ann@example.org");
    const auto from = [&](HttpTestClient& via, const std::string& forwarded,
                          const std::string& password) {
        auto withClient = headers();
        withClient["X-Forwarded-For"] = forwarded;
        return via.request("POST", "/v1/login",
                           json{{"username", "ann@example.org"}, {"password", password}}.dump(),
                           withClient);
    };
    // A guesser behind the proxy locks the account for itself only.
    EXPECT_EQ(from(*client, "203.0.113.7", "guess").status, 401u);
    expectTooMany(from(*client, "198.51.100.1, 203.0.113.7", "secret1"), "3600");
    EXPECT_EQ(from(*client, "203.0.113.8", "secret1").status, 200u);
    // A peer that is not the proxy cannot choose its address: the header is ignored, so
    // its own failure counts against itself however it names itself.
    auto direct = otherAddress();
    EXPECT_EQ(from(direct, "192.0.2.1", "guess").status, 401u);
    expectTooMany(from(direct, "192.0.2.2", "secret1"), "3600");
}

TEST_F(LimitsTest, SignUpsPerAddressAreLimitedAndARefusedOneMakesNoAccount)
{
    limits().signUpsPerAddress = {2, hours(1)};
    restartServer();
    EXPECT_EQ(signUpFrom("a@example.org", *client).status, 201u);
    EXPECT_EQ(signUpFrom("b@example.org", *client).status, 201u);
    expectTooMany(signUpFrom("c@example.org", *client), "1800");
    EXPECT_EQ(rows("accounts"), 2);
    EXPECT_EQ(logIn("c@example.org", "secret1", *client).json()["code"], "invalid_credentials");

    auto other = otherAddress();
    EXPECT_EQ(signUpFrom("d@example.org", other).status, 201u);
    clock.advance(minutes(30));
    EXPECT_EQ(signUpFrom("c@example.org", *client).status, 201u);
}

TEST_F(LimitsTest, AppOpenedEventsAreCountedPerHourNotStoredEach)
{
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(call("POST", "/v1/events/app-opened").status, 200u);
    }
    clock.advance(hours(1));
    ASSERT_EQ(call("POST", "/v1/events/app-opened").status, 200u);
    EXPECT_EQ(rows("event_counts"), 2);
    EXPECT_EQ(DatabaseProbe::number(config().databasePath,
                                    "SELECT sum(count) FROM event_counts WHERE name = 'appOpened'"),
              51);
}

TEST_F(LimitsTest, AppOpenedEventsPerAddressAreLimitedAndARefusedOneIsNotCounted)
{
    limits().appOpenedPerAddress = {5, minutes(5)};
    restartServer();
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(call("POST", "/v1/events/app-opened").status, 200u);
    }
    expectTooMany(call("POST", "/v1/events/app-opened"), "60");
    auto other = otherAddress();
    EXPECT_EQ(other.request("POST", "/v1/events/app-opened", "", headers()).status, 200u);
    EXPECT_EQ(DatabaseProbe::number(config().databasePath, "SELECT sum(count) FROM event_counts"),
              6);
    clock.advance(minutes(1));
    EXPECT_EQ(call("POST", "/v1/events/app-opened").status, 200u);
}

TEST_F(LimitsTest, ClassCodesThatFindNoClassAreLimitedPerAccount)
{
    limits().classCodeMissesPerAccount = {3, hours(1)};
    restartServer();
    const Account student = signUp("student@example.org", {{"role", "Student"}});
    const Account other = signUp("other@example.org", {{"role", "Student"}});

    // Finding the class is no miss, however often.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lookUp(student, "ABCDE", *client).json()["records"].size(), 1u);
    }
    EXPECT_EQ(lookUp(student, "AAAAA", *client).json()["records"].size(), 0u);
    EXPECT_EQ(lookUp(student, "AAAAB", *client, true).json()["count"], 0);
    EXPECT_EQ(lookUp(student, "AAAAC", *client).json()["records"].size(), 0u);
    expectTooMany(lookUp(student, "ABCDE", *client), "1200");
    // Another account's lookups go on.
    EXPECT_EQ(lookUp(other, "ABCDE", *client).json()["records"].size(), 1u);

    clock.advance(minutes(20));
    EXPECT_EQ(lookUp(student, "ABCDE", *client).json()["records"].size(), 1u);
}

TEST_F(LimitsTest, ClassCodesThatFindNoClassAreLimitedPerAddressOverItsAccounts)
{
    // Accounts made in bulk at one address do not multiply the guesses.
    limits().classCodeMissesPerAddress = {3, hours(1)};
    restartServer();
    for (const char* name : {"a@example.org", "b@example.org", "c@example.org"}) {
        EXPECT_EQ(lookUp(signUp(name), "AAAAA", *client).status, 200u);
    }
    const Account fresh = signUp("d@example.org");
    expectTooMany(lookUp(fresh, "ABCDE", *client), "1200");
    auto other = otherAddress();
    EXPECT_EQ(lookUp(fresh, "ABCDE", other).json()["records"].size(), 1u);
}

} // namespace
