// Sign-up, log-in and sessions; the password and its hash never leave the server.
#include "ServerFixture.h"

using nlohmann::json;

namespace {

// Adds nothing to ServerFixture beyond a suite name. GoogleTest builds a new fixture object for
// each test, so each body signs up the accounts it needs.
class AccountsTest : public ServerFixture
{
};

TEST_F(AccountsTest, UserNamesAreExactAndUnique)
{
    // The two names differ only in the case of the first letter, and both sign-ups must give an
    // account of their own.
    const Account lower = signUp("kim@example.org");
    const Account upper = signUp("Kim@example.org");
    EXPECT_NE(lower.id, upper.id);

    // A different password is sent, so the conflict can come from the name alone.
    const auto again =
        call("POST", "/v1/users", {{"username", "kim@example.org"}, {"password", "other"}});
    EXPECT_EQ(again.status, 409u);
    EXPECT_EQ(again.json()["code"], "username_taken");

    // An address is found in any capitals, one account for it.
    const auto found =
        query(lower, {{"kind", "User"}, {"where", {{"username", "KIM@example.org"}}}});
    // Typed as KIM@, the address spells neither account's name exactly and matches both without
    // regard to case, yet one record comes back.
    EXPECT_EQ(found["records"].size(), 1u) << found;
}

TEST_F(AccountsTest, LogInStartsANewSessionAndLogOutEndsOnlyThatOne)
{
    const Account first = signUp("lee@example.org");
    const auto wrong =
        call("POST", "/v1/login", {{"username", "lee@example.org"}, {"password", "nope"}});
    EXPECT_EQ(wrong.status, 401u);
    EXPECT_EQ(wrong.json()["code"], "invalid_credentials");
    const auto unknown =
        call("POST", "/v1/login", {{"username", "who@example.org"}, {"password", "secret1"}});
    // The same code as for a wrong password, so the answer does not tell whether the account
    // exists.
    EXPECT_EQ(unknown.json()["code"], "invalid_credentials");

    const auto login =
        call("POST", "/v1/login", {{"username", "lee@example.org"}, {"password", "secret1"}});
    ASSERT_EQ(login.status, 200u) << login.body;
    const std::string second = login.json()["sessionToken"];
    EXPECT_EQ(second.size(), 64u);
    // Logging in opens a second session beside the one from sign-up, which the log-out below
    // relies on.
    EXPECT_NE(second, first.token);
    EXPECT_EQ(login.json()["user"]["objectId"], first.id);

    ASSERT_EQ(call("POST", "/v1/logout", nullptr, second).status, 200u);
    EXPECT_EQ(call("GET", "/v1/users/me", nullptr, second).status, 401u);
    // Checked after the log-out of the second token: the sign-up session must outlive it.
    EXPECT_EQ(call("GET", "/v1/users/me", nullptr, first.token).status, 200u);
}

TEST_F(AccountsTest, NeitherPasswordNorHashIsEverInAnAnswerOrTheRecords)
{
    // Whole bodies are searched for this text below, so it must not occur in the name or address.
    const std::string password = "CorrectHorse";
    const auto signup = call(
        "POST", "/v1/users",
        {{"username", "pat@example.org"}, {"password", password}, {"data", {{"fullName", "Pat"}}}});
    ASSERT_EQ(signup.status, 201u);
    const std::string token = signup.json()["sessionToken"];
    const std::string id = signup.json()["user"]["objectId"];
    const std::vector<std::string> answers = {
        signup.body,
        call("POST", "/v1/login", {{"username", "pat@example.org"}, {"password", password}}).body,
        call("GET", "/v1/users/me", nullptr, token).body,
        call("GET", "/v1/records/User/" + id, nullptr, token).body,
        call("POST", "/v1/query", {{"kind", "User"}}, token).body,
    };
    for (const auto& body : answers) {
        EXPECT_EQ(body.find(password), std::string::npos) << body;
        // Encoded Argon2id hashes begin with this algorithm name, so the search finds one whatever
        // its salt.
        EXPECT_EQ(body.find("argon2id"), std::string::npos) << body;
        EXPECT_EQ(body.find("password"), std::string::npos) << body;
    }
    // Nor can a client plant either under the user's own keys.
    const auto plant =
        call("PATCH", "/v1/records/User/" + id, {{"set", {{"password", "x"}}}}, token);
    EXPECT_EQ(plant.status, 400u);
}

} // namespace
