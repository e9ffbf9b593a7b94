// Two quillora-server processes over one PostgreSQL database serve one store: concurrent
// increments and sign-ups through both stay correct, and either accepts the other's session.
#include "HttpTestClient.h"
#include "PostgresCluster.h"
#include "ServerProcess.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

const std::string applicationId = "QuilloraPairApplication0123456789abcdefg";
const std::string clientKey = "QuilloraPairClientKey0123456789abcdefghi";

class Client
{
public:
    explicit Client(const ServerProcess& server) : http_(server.port()) {}

    HttpTestClient::Response call(const std::string& method, const std::string& target,
                                  const json& body, const std::string& token = {})
    {
        std::map<std::string, std::string> headers{{"X-Quillora-Application-Id", applicationId},
                                                   {"X-Quillora-Client-Key", clientKey}};
        if (!token.empty()) {
            headers["X-Quillora-Session-Token"] = token;
        }
        return http_.request(method, target, body.is_null() ? "" : body.dump(), headers);
    }

private:
    HttpTestClient http_;
};

TEST(SharedDatabaseTest, TwoServersOverOneDatabaseServeOneStore)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    ServerProcess first(database, applicationId, clientKey);
    ServerProcess second(database, applicationId, clientKey);
    const ServerProcess* servers[] = {&first, &second};

    // A session made through one server is valid on the other.
    const auto signedUp =
        Client(first).call("POST", "/v1/users", {{"username", "ann"}, {"password", "secret1"}});
    ASSERT_EQ(signedUp.status, 201u) << signedUp.body;
    const std::string token = signedUp.json()["sessionToken"];
    const auto created = Client(second).call("POST", "/v1/records/ClassMember",
                                             {{"data", {{"pointsEarned", 0}}}}, token);
    ASSERT_EQ(created.status, 201u) << created.body;
    const std::string member = created.json()["record"]["objectId"];

    // Through both at once: every increment counts, and each user name is taken once.
    constexpr int clientsPerServer = 3;
    constexpr int rounds = 20;
    constexpr int names = 3;
    std::atomic<int> failures = 0;
    std::atomic<int> signUps = 0;
    std::atomic<int> refusedAsTaken = 0;
    std::vector<std::thread> threads;
    for (int c = 0; c < 2 * clientsPerServer; ++c) {
        threads.emplace_back([&, c] {
            Client client(*servers[c % 2]);
            for (int i = 0; i < rounds; ++i) {
                const auto response =
                    client.call("PATCH", "/v1/records/ClassMember/" + member,
                                {{"increment", {{"pointsEarned", {{"by", 1}}}}}}, token);
                failures += response.status != 200;
            }
            for (int n = 0; n < names; ++n) {
                const auto response = client.call(
                    "POST", "/v1/users",
                    {{"username", "user" + std::to_string(n)}, {"password", "secret1"}});
                signUps += response.status == 201;
                refusedAsTaken += response.status == 409;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(signUps, names);
    EXPECT_EQ(refusedAsTaken, 2 * clientsPerServer * names - names);
    // What one server wrote, the other reads at once.
    for (const ServerProcess* server : servers) {
        const auto stored =
            Client(*server).call("GET", "/v1/records/ClassMember/" + member, nullptr, token);
        ASSERT_EQ(stored.status, 200u) << stored.body;
        EXPECT_EQ(stored.json()["record"]["data"]["pointsEarned"], 2 * clientsPerServer * rounds);
        const auto users =
            Client(*server).call("POST", "/v1/query", {{"kind", "User"}, {"count", true}}, token);
        EXPECT_EQ(users.json()["count"], names + 1) << users.body;
    }
}

} // namespace
