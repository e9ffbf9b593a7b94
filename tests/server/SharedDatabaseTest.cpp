// Two quillora-server processes over one PostgreSQL database serve one store: concurrent
// markings (each a checked flip whose point the store adds) and sign-ups through both stay
// correct, either accepts the other's sessions, and a session logged out through one is
// refused by the other at once; a change written through either reaches the subscribers of
// both, numbered in the order both show it.
#include "ClassroomRequests.h"
#include "EventStreamClient.h"
#include "HttpTestClient.h"
#include "PostgresCluster.h"
#include "ServerProcess.h"
#include "StoreProblems.h"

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

    // A class set up through both: each session was made through the other server. The
    // student joins, then the teacher sets tasks worth a point each and hands them out.
    const json teacher = expectDone(Client(first).call(
        "POST", "/v1/users", {{"username", "teacher"}, {"password", "secret1"}}));
    const json student = expectDone(Client(second).call(
        "POST", "/v1/users", {{"username", "student"}, {"password", "secret1"}}));
    const std::string teacherToken = teacher["sessionToken"];
    const std::string studentToken = student["sessionToken"];
    const std::string teacherId = teacher["user"]["objectId"];
    const std::string studentId = student["user"]["objectId"];
    const std::string classId = expectDone(Client(second).call(
        "POST", "/v1/records/Class", ClassroomRequests::newClass(teacherId, "PAIRS"),
        teacherToken))["record"]["objectId"];
    const std::string membershipId = expectDone(
        Client(first).call("POST", "/v1/batch", ClassroomRequests::join(classId, studentId),
                           studentToken))["results"][2]["record"]["objectId"];
    constexpr int copies = 30;
    const json set = expectDone(Client(second).call(
        "POST", "/v1/batch", ClassroomRequests::tasks(classId, teacherId, copies), teacherToken));
    std::vector<std::string> taskIds;
    for (const json& result : set["results"]) {
        taskIds.push_back(result["record"]["objectId"]);
    }
    const json handedOut = expectDone(Client(first).call(
        "POST", "/v1/batch", ClassroomRequests::handOut(taskIds, studentId), teacherToken));
    std::vector<std::string> copyIds;
    for (const json& result : handedOut["results"]) {
        copyIds.push_back(result["record"]["objectId"]);
    }
    ASSERT_EQ(copyIds.size(), std::size_t{copies});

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
                    client.call("POST", "/v1/batch", ClassroomRequests::marking(copy), studentToken)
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
    // What one server wrote, the other reads at once: one point and one ledger entry for
    // each copy, whichever server marked it.
    for (const ServerProcess* server : servers) {
        const auto stored = Client(*server).call("GET", "/v1/records/ClassMember/" + membershipId,
                                                 nullptr, studentToken);
        ASSERT_EQ(stored.status, 200u) << stored.body;
        EXPECT_EQ(stored.json()["record"]["data"]["pointsEarned"], copies);
        const auto entries = Client(*server).call(
            "POST", "/v1/query",
            {{"kind", "PointsEntry"},
             {"where", {{"member", ref("ClassMember", membershipId)}, {"reason", "taskCompleted"}}},
             {"count", true}},
            studentToken);
        ASSERT_EQ(entries.status, 200u) << entries.body;
        EXPECT_EQ(entries.json()["count"], copies);
        for (int n = 0; n < names; ++n) {
            EXPECT_EQ(Client(*server)
                          .call("POST", "/v1/login",
                                {{"username", "user" + std::to_string(n)}, {"password", "secret1"}})
                          .status,
                      200u);
        }
    }
    // And the store as a whole keeps its invariants: every balance is its ledger's sum.
    const std::vector<std::string> broken = storeProblems(database);
    EXPECT_TRUE(broken.empty()) << broken.size() << " broken, e.g. " << broken.front();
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

TEST(SharedDatabaseTest, AChangeWrittenThroughEitherServerReachesTheSubscribersOfBoth)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    ServerProcess first(database, applicationId, clientKey);
    ServerProcess second(database, applicationId, clientKey);
    const json ann = Client(first)
                         .call("POST", "/v1/users", {{"username", "ann"}, {"password", "secret1"}})
                         .json();
    const std::string token = ann["sessionToken"];
    const std::string self = "/v1/records/User/" + ann["user"]["objectId"].get<std::string>();
    EventStreamClient::Options options;
    options.applicationId = applicationId;
    options.clientKey = clientKey;
    EventStreamClient onFirst(first.port(), token, options);
    EventStreamClient onSecond(second.port(), token, options);
    onFirst.untilReady();
    onSecond.untilReady();

    // Writes through both at once: numbers are drawn as each commits, so that no stream sends
    // a number after a higher one and skips it.
    constexpr int writers = 4, each = 10;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            Client own(w % 2 == 0 ? first : second);
            for (int i = 0; i < each; ++i) {
                const std::string name = "n" + std::to_string(w * each + i);
                EXPECT_EQ(own.call("PATCH", self, {{"set", {{"fullName", name}}}}, token).status,
                          200u);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto eventsOf = [](EventStreamClient& stream) {
        std::vector<std::pair<std::int64_t, std::string>> events;
        while (events.size() < std::size_t{writers * each}) {
            const auto event = stream.next();
            if (!event) {
                break;
            }
            events.emplace_back(*event->id, event->data["record"]["data"]["fullName"]);
        }
        return events;
    };
    const auto seenOnFirst = eventsOf(onFirst);
    ASSERT_EQ(seenOnFirst.size(), std::size_t{writers * each});
    EXPECT_EQ(eventsOf(onSecond), seenOnFirst);
    for (std::size_t i = 1; i < seenOnFirst.size(); ++i) {
        EXPECT_GT(seenOnFirst[i].first, seenOnFirst[i - 1].first);
    }

    // Resumed on the other server from the middle: the rest, once, in the same order.
    options.lastEventId = std::to_string(seenOnFirst[writers * each / 2 - 1].first);
    EventStreamClient resumed(second.port(), token, options);
    std::vector<std::pair<std::int64_t, std::string>> replayed;
    for (const auto& event : resumed.untilReady()) {
        if (event.id) {
            replayed.emplace_back(*event.id, event.data["record"]["data"]["fullName"]);
        }
    }
    EXPECT_EQ(replayed, std::vector(seenOnFirst.begin() + writers * each / 2, seenOnFirst.end()));
}

} // namespace
