// Two quillora-server processes over one PostgreSQL database serve one store: concurrent
// markings (each adding a point) and sign-ups through both stay correct, either accepts
// the other's sessions, and a session logged out through one is refused by the other at once.
#include "ClassroomRequests.h"
#include "HttpTestClient.h"
#include "PostgresCluster.h"
#include "ServerProcess.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using nlohmann::json;

constexpr auto ref = &ClassroomRequests::ref;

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
    const auto expectDone = [](const HttpTestClient::Response& response) {
        EXPECT_LT(response.status, 300u) << response.body;
        return response.json();
    };

    // A class set up through both: each session was made through the other server.
    const json teacher = expectDone(Client(first).call(
        "POST", "/v1/users", {{"username", "teacher"}, {"password", "secret1"}}));
    const json student = expectDone(Client(second).call(
        "POST", "/v1/users", {{"username", "student"}, {"password", "secret1"}}));
    const std::string teacherToken = teacher["sessionToken"];
    const std::string studentToken = student["sessionToken"];
    const std::string classId = expectDone(Client(second).call(
        "POST", "/v1/records/Class",
        {{"data", {{"name", "Class"}, {"teacher", ref("User", teacher["user"]["objectId"])}}}},
        teacherToken))["record"]["objectId"];
    const std::string taskId = expectDone(
        Client(second).call("POST", "/v1/records/Task",
                            {{"data", {{"points", "1"}, {"myClass", ref("Class", classId)}}}},
                            teacherToken))["record"]["objectId"];
    const json join = {
        {"writes",
         {{{"update", "Class"},
           {"id", classId},
           {"addRelation", {{"students", {ref("User", student["user"]["objectId"])}}}}},
          {{"create", "ClassMember"},
           {"data",
            {{"theClass", ref("Class", classId)},
             {"theStudent", ref("User", student["user"]["objectId"])},
             {"pointsEarned", 0}}}}}}};
    const std::string membershipId = expectDone(Client(first).call(
        "POST", "/v1/batch", join, studentToken))["results"][1]["record"]["objectId"];
    constexpr int copies = 30;
    json handOut = json::array();
    for (int i = 0; i < copies; ++i) {
        handOut.push_back({{"create", "TaskCompletion"},
                           {"data",
                            {{"task", ref("Task", taskId)},
                             {"isCompleted", false},
                             {"asignee", ref("User", student["user"]["objectId"])}}}});
    }
    const json handedOut =
        expectDone(Client(first).call("POST", "/v1/batch", {{"writes", handOut}}, teacherToken));
    std::vector<std::string> copyIds;
    for (const json& result : handedOut["results"]) {
        copyIds.push_back(result["record"]["objectId"]);
    }

    // Through both at once: every copy is marked by several clients, and counts once; each
    // user name is signed up for by every client, and taken once.
    constexpr int clientsPerServer = 3;
    constexpr int names = 3;
    std::atomic<int> marked = 0;
    std::atomic<int> refusedAsMarked = 0;
    std::atomic<int> signUps = 0;
    std::atomic<int> refusedAsTaken = 0;
    std::atomic<int> otherAnswers = 0;
    std::vector<std::thread> threads;
    for (int c = 0; c < 2 * clientsPerServer; ++c) {
        threads.emplace_back([&, c] {
            Client client(*servers[c % 2]);
            for (int i = 0; i < copies; ++i) {
                const std::string& copy = copyIds[(i + c * 5) % copies];
                const auto status =
                    client
                        .call("POST", "/v1/batch", ClassroomRequests::marking(copy, membershipId),
                              studentToken)
                        .status;
                marked += status == 200;
                refusedAsMarked += status == 409;
                otherAnswers += status != 200 && status != 409;
            }
            for (int n = 0; n < names; ++n) {
                const auto status =
                    client
                        .call("POST", "/v1/users",
                              {{"username", "user" + std::to_string(n)}, {"password", "secret1"}})
                        .status;
                signUps += status == 201;
                refusedAsTaken += status == 409;
                otherAnswers += status != 201 && status != 409;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(otherAnswers, 0);
    EXPECT_EQ(marked, copies);
    EXPECT_EQ(refusedAsMarked, (2 * clientsPerServer - 1) * copies);
    EXPECT_EQ(signUps, names);
    EXPECT_EQ(refusedAsTaken, (2 * clientsPerServer - 1) * names);
    // What one server wrote, the other reads at once.
    for (const ServerProcess* server : servers) {
        const auto stored = Client(*server).call("GET", "/v1/records/ClassMember/" + membershipId,
                                                 nullptr, studentToken);
        ASSERT_EQ(stored.status, 200u) << stored.body;
        EXPECT_EQ(stored.json()["record"]["data"]["pointsEarned"], copies);
        for (int n = 0; n < names; ++n) {
            EXPECT_EQ(Client(*server)
                          .call("POST", "/v1/login",
                                {{"username", "user" + std::to_string(n)}, {"password", "secret1"}})
                          .status,
                      200u);
        }
    }
}

TEST(SharedDatabaseTest, ASessionLoggedOutThroughOneServerIsRefusedByTheOtherAtOnce)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    ServerProcess first(database, applicationId, clientKey);
    ServerProcess second(database, applicationId, clientKey);
    const json signedUp =
        Client(first)
            .call("POST", "/v1/users", {{"username", "ann"}, {"password", "secret1"}})
            .json();
    const std::string token = signedUp["sessionToken"];
    struct Read
    {
        std::string method;
        std::string target;
        json body;
    };
    const Read reads[] = {
        {"GET", "/v1/records/User/" + signedUp["user"]["objectId"].get<std::string>(), nullptr},
        {"GET", "/v1/users/me", nullptr},
        {"POST", "/v1/query", {{"kind", "User"}, {"where", {{"username", "ann"}}}}},
    };
    // The other server serves the session, on a connection it keeps open.
    Client other(second);
    for (const Read& read : reads) {
        EXPECT_EQ(other.call(read.method, read.target, read.body, token).status, 200u)
            << read.target;
    }
    ASSERT_EQ(Client(first).call("POST", "/v1/logout", nullptr, token).status, 200u);
    for (const Read& read : reads) {
        const auto refused = other.call(read.method, read.target, read.body, token);
        EXPECT_EQ(refused.status, 401u) << read.target << ": " << refused.body;
        EXPECT_EQ(refused.json()["code"], "invalid_session") << read.target;
    }
}

} // namespace
