// Writes with an Idempotency-Key happen once however often they are sent: a repeat is
// answered as the first request was and writes nothing, on SQLite and on PostgreSQL alike.
#include "ServerFixture.h"
#include "StorageBackend.h"
#include "server/storage/StorageFactory.h"

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using quillora::server::storage::StorageFactory;
using quillora::server::storage::StorageReader;
using quillora::server::storage::StoredAnswer;
using Response = HttpTestClient::Response;

namespace {

// An absent header, or any value other than "true", counts as an answer made afresh.
bool isReplay(const Response& response)
{
    const auto header = response.headers.find("Idempotent-Replayed");
    return header != response.headers.end() && header->second == "true";
}

// Each test runs once per storage backend, on a fresh database in which alice is already signed
// up. That is why the User counts below include one more than the test itself adds.
class IdempotencyTest : public ServerFixture,
                        public ::testing::WithParamInterface<const StorageBackend*>
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        database = GetParam()->freshDatabase(folder);
        config().databasePath = database;
        // Two sign-ups per address: a repeated sign-up must not use one up.
        config().limits.signUpsPerAddress = {2, std::chrono::hours(1)};
        // The restart comes after the settings it is to pick up, and alice signs up last so that
        // her account lands in this backend's database.
        restartServer();
        alice = signUp("alice");
    }

    // A request with the application headers, a session and an Idempotency-Key, sent
    // through `through` (the fixture's client unless given).
    Response send(const std::string& method, const std::string& target, const std::string& body,
                  const std::string& key, const std::string& token,
                  HttpTestClient* through = nullptr)
    {
        std::map<std::string, std::string> headers{{"X-Quillora-Application-Id", applicationId},
                                                   {"X-Quillora-Client-Key", clientKey},
                                                   {"Idempotency-Key", key}};
        // A sign-up has no session yet, so an empty token leaves the header out instead of sending
        // it empty.
        if (!token.empty()) {
            headers["X-Quillora-Session-Token"] = token;
        }
        // A client carries one exchange at a time over its single connection, so requests sent at
        // once must each bring a client of their own.
        return (through ? *through : *client).request(method, target, body, headers);
    }

    // The title is the only part of the request that varies: the same key and title make a true
    // repeat, while the same key with another title makes a different request under a used key.
    Response createReward(const std::string& key, const std::string& title, const Account& as,
                          HttpTestClient* through = nullptr)
    {
        return send("POST", "/v1/records/Reward",
                    nlohmann::json{{"data", {{"title", title}}}}.dump(), key, as.token, through);
    }

    // Counts through the server as alice, whoever created the records: a Reward of bob's is
    // counted too.
    std::int64_t count(const std::string& kind)
    {
        return query(alice, {{"kind", kind}, {"count", true}})["count"].get<std::int64_t>();
    }

    // Reads the store behind the server's back.
    void inspect(const std::function<void(StorageReader&)>& work)
    {
        StorageFactory::open(database, 1)->read(work);
    }

    // An answer is found by scope and key together. The scope is the user's id for a signed-in
    // caller and empty for a sign-up, which has no user to name. If nothing is found the optional
    // stays empty.
    std::optional<StoredAnswer> kept(const std::string& scope, const std::string& key)
    {
        std::optional<StoredAnswer> answer;
        inspect([&](StorageReader& reader) { answer = reader.findAnswer(scope, key); });
        return answer;
    }

    std::string database;
    Account alice;
};

} // namespace

TEST_P(IdempotencyTest, ARepeatIsAnsweredAsTheFirstRequestWasAndWritesNothing)
{
    struct Write
    {
        std::string method;
        std::string target;
        std::string body;
    };
    // One writing call of each kind: `prepare` makes what it needs once, and the call is
    // sent twice with one key; `writtenOnce` checks what the store holds after both.
    struct Repeat
    {
        std::string name;
        std::function<Write()> prepare;
        std::function<void(const Response& first)> writtenOnce;
    };
    // The rows share one database and check absolute counts, so each row writes a kind that no
    // other row touches. A new row needs a kind of its own too.
    const Repeat repeats[] = {
        {"create",
         [] {
             return Write{"POST", "/v1/records/Reward", R"({"data": {"title": "Kite"}})"};
         },
         [&](const Response&) { EXPECT_EQ(count("Reward"), 1); }},
        {"increment",
         [&] {
             // The points start at 0 and the write adds 5, so a stored 5 means it was applied
             // once; a second application would leave 10.
             const std::string id = create(alice, "Membership", {{"points", 0}});
             return Write{"PATCH", "/v1/records/Membership/" + id,
                          R"({"increment": {"points": {"by": 5}}})"};
         },
         [&](const Response& first) {
             const std::string id = first.json()["record"]["objectId"];
             const auto stored = call("GET", "/v1/records/Membership/" + id, nullptr, alice.token);
             EXPECT_EQ(stored.json()["record"]["data"]["points"], 5);
         }},
        {"delete",
         [&] {
             // Without its key, the second deletion would be not_found.
             const std::string id = create(alice, "Prize", {{"title", "Kite"}});
             return Write{"DELETE", "/v1/records/Prize/" + id, ""};
         },
         [&](const Response&) { EXPECT_EQ(count("Prize"), 0); }},
        {"batch",
         [] {
             // Two creates in one batch leave 2 records; if the repeat were carried out there
             // would be 4.
             return Write{"POST", "/v1/batch",
                          R"({"writes": [{"create": "Gift", "data": {"title": "Kite"}},
                                         {"create": "Gift", "data": {"title": "Ball"}}]})"};
         },
         [&](const Response&) { EXPECT_EQ(count("Gift"), 2); }},
        {"upload",
         [] {
             return Write{"POST", "/v1/files?name=kite.png", "picture bytes"};
         },
         [&](const Response&) {
             // This counts the files of the whole store, which works because no other row uploads
             // one.
             int files = 0;
             inspect(
                 [&](StorageReader& reader) { reader.forEachFile([&](const auto&) { ++files; }); });
             EXPECT_EQ(files, 1);
         }},
        {"sign-up",
         [] {
             // The address may sign up twice: alice took the first turn and bob takes the second,
             // so the repeat gets through only if it is not counted as a third.
             return Write{"POST", "/v1/users",
                          R"({"username": "bob", "password": "secret1", "data": {}})"};
         },
         [&](const Response& first) {
             // The 2 users are alice and bob; a repeat that wrote would have to add or refuse
             // another.
             EXPECT_EQ(count("User"), 2);
             // The store keeps no session token, not even in a kept answer.
             const auto answer = kept("", "sign-up key");
             ASSERT_TRUE(answer);
             EXPECT_EQ(answer->body.find(first.json()["sessionToken"].get<std::string>()),
                       std::string::npos);
         }},
    };
    for (const Repeat& repeat : repeats) {
        SCOPED_TRACE(repeat.name);
        const bool isSignUp = repeat.name == "sign-up";
        const Write write = repeat.prepare();
        // The sign-up row looks its kept answer up as "sign-up key", so this way of building the
        // key and that literal must change together.
        const std::string key = repeat.name + " key";
        const std::string token = isSignUp ? "" : alice.token;
        const Response first = send(write.method, write.target, write.body, key, token);
        ASSERT_LT(first.status, 300u) << first.body;
        EXPECT_FALSE(isReplay(first));
        const Response second = send(write.method, write.target, write.body, key, token);
        EXPECT_EQ(second.status, first.status) << second.body;
        EXPECT_TRUE(isReplay(second));
        // The two sign-up answers carry different session tokens, so their bodies cannot be equal
        // and only the user is compared. For the other writes the repeat must match the first
        // answer byte for byte.
        if (isSignUp) {
            // The same user, with a session of its own that works.
            EXPECT_EQ(second.json()["user"], first.json()["user"]);
            const std::string newToken = second.json()["sessionToken"];
            EXPECT_NE(newToken, first.json()["sessionToken"]);
            EXPECT_EQ(call("GET", "/v1/users/me", nullptr, newToken).status, 200u);
        } else {
            EXPECT_EQ(second.body, first.body);
        }
        repeat.writtenOnce(first);
    }
}

TEST_P(IdempotencyTest, AKeyAnswersOnlyItsOwnRequestOfItsOwnCaller)
{
    const Response first = createReward("k1", "Kite", alice);
    ASSERT_EQ(first.status, 201u) << first.body;

    const Response otherBody = createReward("k1", "Ball", alice);
    EXPECT_EQ(otherBody.status, 422u);
    EXPECT_EQ(otherBody.json()["code"], "idempotency_key_reused");
    // Here the body is the one first sent with k1 and only the target differs, so comparing bodies
    // alone would not be enough to refuse it.
    const Response otherTarget =
        send("POST", "/v1/records/Prize", R"({"data": {"title": "Kite"}})", "k1", alice.token);
    EXPECT_EQ(otherTarget.status, 422u);
    // Adding both kinds covers both refusals: the Ball would have made a second Reward, the other
    // target a first Prize. Only alice's Kite may be there.
    EXPECT_EQ(count("Reward") + count("Prize"), 1);

    // Another user's key of the same spelling is another key.
    const Account bob = signUp("bob");
    const Response bobs = createReward("k1", "Kite", bob);
    EXPECT_EQ(bobs.status, 201u) << bobs.body;
    EXPECT_FALSE(isReplay(bobs));
    EXPECT_EQ(count("Reward"), 2);
}

TEST_P(IdempotencyTest, ARefusedWriteKeepsNoAnswerAndMayBeSentAgain)
{
    // The batch applies only if exactly one Reward exists. At first there is none, so the check
    // fails and the Claim is not created.
    const std::string batch = R"({"checks": [{"query": {"kind": "Reward"}, "count": 1}],
                                  "writes": [{"create": "Claim", "data": {"n": 1}}]})";
    const Response refused = send("POST", "/v1/batch", batch, "claim", alice.token);
    EXPECT_EQ(refused.status, 409u);
    EXPECT_EQ(refused.json()["code"], "conflict");
    EXPECT_FALSE(kept(alice.id, "claim"));

    // This makes the check true without touching the batch, so the very same bytes and key can be
    // sent again. Had the refusal been kept as the key's answer, the 409 would come back instead
    // of a 200.
    create(alice, "Reward", {{"title", "Kite"}});
    const Response accepted = send("POST", "/v1/batch", batch, "claim", alice.token);
    EXPECT_EQ(accepted.status, 200u) << accepted.body;
    EXPECT_FALSE(isReplay(accepted));
    EXPECT_EQ(count("Claim"), 1);
}

TEST_P(IdempotencyTest, RequestsWithOneKeyAtOnceWriteOnceAcrossTwoServers)
{
    // Built from the same config, this server works on the same database as the fixture's, so
    // writing once cannot rest on something only one server holds in memory.
    quillora::server::Server second(config(), clock);
    second.start();
    constexpr int requests = 8;
    std::vector<std::unique_ptr<HttpTestClient>> clients;
    for (int i = 0; i < requests; ++i) {
        // Even places go to the fixture's server and odd ones to the second, four each. The
        // connections are opened here, ahead of the start signal, so that connecting does not
        // spread the requests out.
        clients.push_back(std::make_unique<HttpTestClient>(i % 2 ? second.port() : server->port()));
    }
    // Every task waits on this one signal, so the requests leave together and not one by one as
    // their threads start.
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    // A future from std::async waits for its task when destroyed. Declared after the clients and
    // the signal, these are destroyed first, so an ASSERT that leaves the test early cannot take a
    // client from a running request.
    std::vector<std::future<Response>> answers;
    for (int i = 0; i < requests; ++i) {
        answers.push_back(std::async(std::launch::async, [&, i] {
            started.wait();
            return createReward("together", "Kite", alice, clients[i].get());
        }));
    }
    go.set_value();

    std::optional<std::string> body;
    for (auto& answer : answers) {
        const Response response = answer.get();
        if (response.status == 409u) {
            // Still being written on this server when the short wait ended.
            EXPECT_EQ(response.json()["code"], "in_progress");
            continue;
        }
        ASSERT_EQ(response.status, 201u) << response.body;
        // The first 201 is compared with itself, as body is still empty; each later one is
        // compared with the one before, so all of them must be equal.
        EXPECT_EQ(response.body, body.value_or(response.body));
        body = response.body;
    }
    // If all eight were told in_progress, the loop would have compared nothing, so at least one
    // real answer is required.
    ASSERT_TRUE(body) << "no request was answered with the record";
    EXPECT_EQ(count("Reward"), 1);
    const Response after = createReward("together", "Kite", alice);
    EXPECT_TRUE(isReplay(after));
    EXPECT_EQ(after.body, *body);

    // A sign-up through each server at once: one account, a working session for each.
    const std::string signUpBody = R"({"username": "carol", "password": "secret1", "data": {}})";
    std::vector<std::future<Response>> signUps;
    // Places 0 and 1 belong to different servers, and both connections are free again because
    // every earlier answer has been collected.
    for (HttpTestClient* through : {clients[0].get(), clients[1].get()}) {
        signUps.push_back(std::async(std::launch::async, [&, through] {
            return send("POST", "/v1/users", signUpBody, "carol's key", {}, through);
        }));
    }
    // Equal ids fall together in the set, so a size of 1 means both sign-ups were answered with
    // the same account.
    std::set<std::string> users;
    for (auto& signedUp : signUps) {
        const Response response = signedUp.get();
        ASSERT_EQ(response.status, 201u) << response.body;
        users.insert(response.json()["user"]["objectId"].get<std::string>());
        EXPECT_EQ(call("GET", "/v1/users/me", nullptr, response.json()["sessionToken"]).status,
                  200u);
    }
    EXPECT_EQ(users.size(), 1u);
    EXPECT_EQ(count("User"), 2);
}

TEST_P(IdempotencyTest, AKeyStillBeingWrittenIsAnsweredInProgressThenItsAnswer)
{
    // A wait of 300 ms lets the refusal arrive well within the 8 seconds the loop below allows for
    // it.
    config().limits.inProgressWait = std::chrono::milliseconds(300);
    restartServer();
    HttpTestClient otherClient(server->port());
    // The futures live outside the block because one request can finish only after the lock is
    // released at its end. If an ASSERT leaves the block early, the lock also goes first, so the
    // futures' destructors do not wait on a write that is still held.
    std::future<Response> one;
    std::future<Response> two;
    {
        const auto lock = GetParam()->lockWrites(database);
        one = std::async(std::launch::async, [&] { return createReward("slow", "Kite", alice); });
        two = std::async(std::launch::async,
                         [&] { return createReward("slow", "Kite", alice, &otherClient); });
        // Whichever came second waits its short while behind the first, which the lock holds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        // Ends as soon as either request is answered, since which of the two arrives first is left
        // to chance.
        while (one.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
               two.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
        }
        // If neither is ready, this picks the second and the ASSERT below reports it, so get() is
        // not called on a request that is still held.
        auto& early =
            one.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? one : two;
        ASSERT_EQ(early.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        const Response refused = early.get();
        EXPECT_EQ(refused.status, 409u) << refused.body;
        EXPECT_EQ(refused.json()["code"], "in_progress");
    }
    // Taking the early answer left its future invalid, so the one still valid belongs to the
    // request that held the key. With the lock gone it can complete.
    const Response written = (one.valid() ? one : two).get();
    EXPECT_EQ(written.status, 201u) << written.body;
    const Response repeat = createReward("slow", "Kite", alice);
    EXPECT_TRUE(isReplay(repeat));
    EXPECT_EQ(repeat.body, written.body);
    EXPECT_EQ(count("Reward"), 1);
}

TEST_P(IdempotencyTest, AnswersExpireAfterTheKeyLifetimeAndAreDeleted)
{
    ASSERT_EQ(createReward("old", "Kite", alice).status, 201u);
    ASSERT_EQ(createReward("older", "Kite", alice).status, 201u);

    clock.advance(std::chrono::hours(23));
    // After 23 hours the first answer still stands, so another body under its key is refused.
    EXPECT_EQ(createReward("old", "Ball", alice).status, 422u);

    // Now 23 + 2 = 25 hours have passed since the first writes and the key counts as new, even for
    // a different body.
    clock.advance(std::chrono::hours(2));
    const Response reused = createReward("old", "Ball", alice);
    EXPECT_EQ(reused.status, 201u) << reused.body;
    EXPECT_FALSE(isReplay(reused));
    // The two Kites and the new Ball make 3; the 422 above added nothing.
    EXPECT_EQ(count("Reward"), 3);
    // The other expired answer went with it; the new one is kept.
    EXPECT_FALSE(kept(alice.id, "older"));
    ASSERT_TRUE(kept(alice.id, "old"));
    EXPECT_EQ(kept(alice.id, "old")->body, reused.body);
}

// The backend's name becomes part of the test's name, so GoogleTest needs it to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, IdempotencyTest, ::testing::ValuesIn(StorageBackend::all()),
                         [](const auto& test) { return test.param->name(); });

// The header is checked before anything is written; no storage is involved.
class IdempotencyKeyHeaderTest : public ServerFixture
{
};

TEST_F(IdempotencyKeyHeaderTest, AKeyIsOneTo128PrintableAsciiCharacters)
{
    const Account alice = signUp("alice");
    // Lengths are tried on both sides of each limit: 1 and 128 pass, 0 and 129 do not. The tab is
    // ASCII but not printable, and the last key ends in two bytes outside ASCII. An empty key is
    // refused, not taken as a request without one.
    const struct
    {
        const char* name;
        std::string key;
        unsigned status;
    } cases[] = {
        {"one character", "k", 201},
        {"128 characters", std::string(128, 'k'), 201},
        {"printable punctuation and spaces", "a key: 7f3e/9c!", 201},
        {"empty", "", 400},
        {"129 characters", std::string(129, 'k'), 400},
        {"a tab", "a\tkey", 400},
        {"UTF-8", "cl\xc3\xa9", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Response response =
            client->request("POST", "/v1/records/Reward", R"({"data": {"title": "Kite"}})",
                            {{"X-Quillora-Application-Id", applicationId},
                             {"X-Quillora-Client-Key", clientKey},
                             {"X-Quillora-Session-Token", alice.token},
                             {"Idempotency-Key", c.key}});
        EXPECT_EQ(response.status, c.status) << response.body;
    }
    // All cases send the same body, yet the three accepted keys differ, so each creates its own
    // Reward. The four refused requests must have added none.
    EXPECT_EQ(query(alice, {{"kind", "Reward"}, {"count", true}})["count"], 3);
}
