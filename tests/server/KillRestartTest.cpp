// kill -9 under concurrent writes: whatever the store acknowledged is there after a restart.
// The writes are a school's: a teacher setting tasks, a student marking copies, each
// marking adding the task's point to the student's membership.
#include "ClassroomRequests.h"
#include "HttpTestClient.h"
#include "ServerProcess.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using nlohmann::json;

constexpr auto ref = &ClassroomRequests::ref;

namespace {

const std::string applicationId = "QuilloraKillApplication0123456789abcdefg";
const std::string clientKey = "QuilloraKillClientKey0123456789abcdefghi";

// What the writers of all rounds were told, and what they asked for.
struct Ledger
{
    std::mutex mutex;
    std::vector<std::string> acknowledgedIds;
    std::atomic<std::int64_t> incrementsSent = 0;
    std::atomic<std::int64_t> incrementsAcknowledged = 0;
    std::atomic<int> unexpectedAnswers = 0;
    // The next copy to mark: each is marked once.
    std::atomic<std::size_t> nextCopy = 0;
};

class KillRestartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("quillora-kill-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::unique_ptr<ServerProcess> startServer()
    {
        return std::make_unique<ServerProcess>(folder / "store.db", applicationId, clientKey);
    }

    static std::map<std::string, std::string> headers(const std::string& token)
    {
        return {{"X-Quillora-Application-Id", applicationId},
                {"X-Quillora-Client-Key", clientKey},
                {"X-Quillora-Session-Token", token}};
    }

    // Signs up, and answers the new account's id and session token.
    static std::pair<std::string, std::string> signUp(HttpTestClient& client,
                                                      const std::string& username)
    {
        const auto response = client.request(
            "POST", "/v1/users", json{{"username", username}, {"password", "secret1"}}.dump(),
            {{"X-Quillora-Application-Id", applicationId}, {"X-Quillora-Client-Key", clientKey}});
        EXPECT_EQ(response.status, 201u) << response.body;
        const json answer = response.json();
        return {answer["user"]["objectId"], answer["sessionToken"]};
    }

    json call(HttpTestClient& client, const std::string& token, const std::string& method,
              const std::string& target, const json& body)
    {
        const auto response = client.request(method, target, body.dump(), headers(token));
        EXPECT_LT(response.status, 300u) << target << ": " << response.body;
        return response.json();
    }

    // A teacher's class with a task worth one point, a student who joined it, and copies of
    // the task handed out to the student, more than the writers can mark.
    void setUpClass(HttpTestClient& client)
    {
        std::string teacherId, studentId;
        std::tie(teacherId, teacherToken) = signUp(client, "teacher");
        std::tie(studentId, studentToken) = signUp(client, "student");
        classId = call(
            client, teacherToken, "POST", "/v1/records/Class",
            {{"data",
              {{"name", "Class"}, {"teacher", ref("User", teacherId)}}}})["record"]["objectId"];
        const std::string taskId =
            call(client, teacherToken, "POST", "/v1/records/Task",
                 {{"data",
                   {{"points", "1"}, {"myClass", ref("Class", classId)}}}})["record"]["objectId"];
        const json join = {{"writes",
                            {{{"update", "Class"},
                              {"id", classId},
                              {"addRelation", {{"students", {ref("User", studentId)}}}}},
                             {{"create", "ClassMember"},
                              {"data",
                               {{"theClass", ref("Class", classId)},
                                {"theStudent", ref("User", studentId)},
                                {"pointsEarned", 0}}}}}}};
        membershipId = call(client, studentToken, "POST", "/v1/batch",
                            join)["results"][1]["record"]["objectId"];
        for (int batch = 0; batch < 4; ++batch) {
            json writes = json::array();
            for (int i = 0; i < 1000; ++i) {
                writes.push_back({{"create", "TaskCompletion"},
                                  {"data",
                                   {{"task", ref("Task", taskId)},
                                    {"isCompleted", false},
                                    {"asignee", ref("User", studentId)}}}});
            }
            const json handedOut =
                call(client, teacherToken, "POST", "/v1/batch", {{"writes", writes}});
            for (const json& result : handedOut["results"]) {
                copyIds.push_back(result["record"]["objectId"]);
            }
        }
    }

    // Alternates the teacher's creates and the student's markings on its own connection
    // until the server is gone.
    void write(std::uint16_t port, int writer, Ledger& ledger)
    {
        try {
            HttpTestClient client(port);
            for (int i = 0;; ++i) {
                const std::size_t copy = i % 2 ? ledger.nextCopy++ : 0;
                if (i % 2 == 0 || copy >= copyIds.size()) {
                    const auto response = client.request(
                        "POST", "/v1/records/Task",
                        json{{"data",
                              {{"myClass", ref("Class", classId)}, {"writer", writer}, {"n", i}}}}
                            .dump(),
                        headers(teacherToken));
                    if (response.status != 201) {
                        ++ledger.unexpectedAnswers;
                        continue;
                    }
                    std::lock_guard lock(ledger.mutex);
                    ledger.acknowledgedIds.push_back(response.json()["record"]["objectId"]);
                } else {
                    ++ledger.incrementsSent;
                    const auto response = client.request(
                        "POST", "/v1/batch",
                        ClassroomRequests::marking(copyIds[copy], membershipId).dump(),
                        headers(studentToken));
                    if (response.status != 200) {
                        ++ledger.unexpectedAnswers;
                        continue;
                    }
                    ++ledger.incrementsAcknowledged;
                }
            }
        } catch (const std::exception&) {
            // The server was killed: the request in flight may or may not have landed.
        }
    }

    std::filesystem::path folder;
    std::string teacherToken, studentToken;
    std::string classId, membershipId;
    std::vector<std::string> copyIds;
};

TEST_F(KillRestartTest, AcknowledgedCreatesAndIncrementsSurviveKillNine)
{
    constexpr int rounds = 3;
    constexpr int writers = 4;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> killAfterMs(300, 1500);

    auto server = startServer();
    {
        HttpTestClient client(server->port());
        setUpClass(client);
        ASSERT_FALSE(HasFailure());
    }

    Ledger ledger;
    for (int round = 0; round < rounds; ++round) {
        const int killAfter = killAfterMs(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " +
                     std::to_string(killAfter) + " ms");
        const std::size_t idsBefore = ledger.acknowledgedIds.size();
        const std::int64_t incrementsBefore = ledger.incrementsAcknowledged.load();
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&, w] { write(server->port(), w, ledger); });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfter));
        server->kill();
        for (auto& thread : threads) {
            thread.join();
        }
        // Otherwise the round proves nothing: the kill must land among acknowledged writes.
        ASSERT_GT(ledger.acknowledgedIds.size(), idsBefore);
        ASSERT_GT(ledger.incrementsAcknowledged.load(), incrementsBefore);
        EXPECT_EQ(ledger.unexpectedAnswers.load(), 0);

        server = startServer();
        HttpTestClient client(server->port());
        std::vector<std::string> missing;
        for (const auto& id : ledger.acknowledgedIds) {
            if (client.request("GET", "/v1/records/Task/" + id, {}, headers(teacherToken)).status !=
                200) {
                missing.push_back(id);
            }
        }
        EXPECT_TRUE(missing.empty()) << missing.size() << " of " << ledger.acknowledgedIds.size()
                                     << " acknowledged creates are gone, e.g. " << missing.front();
        const auto membership = client.request("GET", "/v1/records/ClassMember/" + membershipId, {},
                                               headers(studentToken));
        ASSERT_EQ(membership.status, 200u) << membership.body;
        const std::int64_t n = membership.json()["record"]["data"]["pointsEarned"];
        EXPECT_GE(n, ledger.incrementsAcknowledged.load());
        EXPECT_LE(n, ledger.incrementsSent.load());
    }
}

} // namespace
