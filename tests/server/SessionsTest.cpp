// Sessions end: when left idle for the idle limit, and at their lifetime however much
// they are used. An ended token is answered invalid_session and its row goes.
#include "DatabaseProbe.h"
#include "ServerFixture.h"

using std::chrono::hours;
using std::chrono::minutes;

namespace {

constexpr hours days(int n)
{
    return hours(24 * n);
}

class SessionsTest : public ServerFixture
{
protected:
    HttpTestClient::Response me(const Account& as)
    {
        return call("GET", "/v1/users/me", {}, as.token);
    }

    void expectEnded(const Account& as)
    {
        const auto response = me(as);
        EXPECT_EQ(response.status, 401u) << response.body;
        EXPECT_EQ(response.json()["code"], "invalid_session");
    }

    std::int64_t sessionRows()
    {
        return DatabaseProbe::number(config().databasePath, "SELECT count(*) FROM sessions");
    }
};

TEST_F(SessionsTest, APhoneUsedEveryFewWeeksStaysLoggedInUntilLeftIdleForAMonth)
{
    const Account ann = signUp("ann@example.org");
    clock.advance(days(29));
    EXPECT_EQ(me(ann).status, 200u);
    clock.advance(days(29));
    EXPECT_EQ(me(ann).status, 200u);
    clock.advance(days(30) + minutes(1));
    expectEnded(ann);
    EXPECT_EQ(sessionRows(), 0);
    // Logging in again starts afresh.
    EXPECT_EQ(call("POST", "/v1/login", {{"username", "ann@example.org"}, {"password", "secret1"}})
                  .status,
              200u);
}

TEST_F(SessionsTest, ASessionEndsAtItsLifetimeHoweverOftenItIsUsed)
{
    const Account ann = signUp("ann@example.org");
    for (int i = 0; i < 9; ++i) {
        clock.advance(days(20));
        ASSERT_EQ(me(ann).status, 200u) << "day " << 20 * (i + 1);
    }
    clock.advance(minutes(1));
    expectEnded(ann);
}

TEST_F(SessionsTest, TheLimitsAreSettings)
{
    config().limits.sessionIdleLimit = hours(2);
    config().limits.sessionLifetime = hours(5);
    restartServer();
    const Account ann = signUp("ann@example.org");
    const Account bob = signUp("bob@example.org");
    clock.advance(hours(2) - minutes(1));
    EXPECT_EQ(me(ann).status, 200u);
    clock.advance(minutes(2));
    expectEnded(bob);
    EXPECT_EQ(me(ann).status, 200u);
    clock.advance(minutes(90));
    EXPECT_EQ(me(ann).status, 200u);
    clock.advance(minutes(88)); // 4 hours 59 minutes since the log-in
    EXPECT_EQ(me(ann).status, 200u);
    clock.advance(minutes(2));
    expectEnded(ann);
    // An ended token does not log out either; it is simply gone.
    EXPECT_EQ(call("POST", "/v1/logout", {}, ann.token).json()["code"], "invalid_session");
}

TEST_F(SessionsTest, EndedSessionsAreDeletedNotLeftToPileUp)
{
    signUp("ann@example.org");
    signUp("bob@example.org");
    clock.advance(days(20));
    const Account carl = signUp("carl@example.org");
    clock.advance(days(11));
    // Ann's and Bob's sessions have been idle 31 days and are never used again; a new
    // session sweeps them away, and Carl's, idle 11 days, stays.
    signUp("dora@example.org");
    EXPECT_EQ(sessionRows(), 2);
    EXPECT_EQ(me(carl).status, 200u);
}

} // namespace
