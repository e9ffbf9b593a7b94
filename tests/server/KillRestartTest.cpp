// kill -9 under concurrent writes: whatever the store acknowledged is there after a restart.
// The writes are a school's: a teacher setting tasks, a student marking copies, and the
// store adding each marked copy's point to the student's membership with a ledger entry.
#include "ClassroomRequests.h"
#include "HttpTestClient.h"
#include "ServerProcess.h"
#include "StoreProblems.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <set>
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
    // The copies whose marking was acknowledged, by their place in copyIds.
    std::vector<std::size_t> acknowledgedMarkings;
    std::atomic<int> unexpectedAnswers = 0;
    // The next copy to mark: each is marked once, so copies from here on were never sent.
    std::atomic<std::size_t> nextCopy = 0;
};

class KillRestartTest : public ::testing::Test
{
protected:
    // More copies than the writers mark in all rounds, handed out in batches of the most
    // writes a batch may hold.
    static constexpr int batches = 4;
    static constexpr int batchSize = 1000;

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

    // A teacher's class that a student joined, with tasks worth one point each, and one copy
    // of each handed out to the student.
    void setUpClass(HttpTestClient& client)
    {
        std::string teacherId;
        std::tie(teacherId, teacherToken) = signUp(client, "teacher");
        std::tie(studentId, studentToken) = signUp(client, "student");
        classId = call(client, teacherToken, "POST", "/v1/records/Class",
                       ClassroomRequests::newClass(teacherId, "KILLS"))["record"]["objectId"];
        membershipId =
            call(client, studentToken, "POST", "/v1/batch",
                 ClassroomRequests::join(classId, studentId))["results"][2]["record"]["objectId"];
        for (int batch = 0; batch < batches; ++batch) {
            const json set = call(client, teacherToken, "POST", "/v1/batch",
                                  ClassroomRequests::tasks(classId, teacherId, batchSize));
            std::vector<std::string> taskIds;
            for (const json& result : set["results"]) {
                taskIds.push_back(result["record"]["objectId"]);
            }
            const json handedOut = call(client, teacherToken, "POST", "/v1/batch",
                                        ClassroomRequests::handOut(taskIds, studentId));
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
                    const std::string name =
                        "writer " + std::to_string(writer) + " task " + std::to_string(i);
                    const auto response = client.request(
                        "POST", "/v1/records/Task",
                        json{{"data", {{"myClass", ref("Class", classId)}, {"name", name}}}}.dump(),
                        headers(teacherToken));
                    if (response.status != 201) {
                        ++ledger.unexpectedAnswers;
                        continue;
                    }
                    std::lock_guard lock(ledger.mutex);
                    ledger.acknowledgedIds.push_back(response.json()["record"]["objectId"]);
                } else {
                    const auto response = client.request(
                        "POST", "/v1/batch", ClassroomRequests::marking(copyIds[copy]).dump(),
                        headers(studentToken));
                    if (response.status != 200) {
                        ++ledger.unexpectedAnswers;
                        continue;
                    }
                    std::lock_guard lock(ledger.mutex);
                    ledger.acknowledgedMarkings.push_back(copy);
                }
            }
        } catch (const std::exception&) {
            // The server was killed: the request in flight may or may not have landed.
        }
    }

    // The copies the store holds as marked, page by page.
    std::set<std::string> markedCopies(HttpTestClient& client)
    {
        std::set<std::string> marked;
        json query = {{"kind", "TaskCompletion"},
                      {"where", {{"asignee", ref("User", studentId)}, {"isCompleted", true}}},
                      {"limit", 1000}};
        for (;;) {
            const json page = call(client, studentToken, "POST", "/v1/query", query);
            for (const json& copy : page["records"]) {
                marked.insert(copy["objectId"].get<std::string>());
            }
            if (!page.contains("next")) {
                return marked;
            }
            query["after"] = page["next"];
        }
    }

    std::vector<std::string> brokenInvariants()
    {
        return storeProblems((folder / "store.db").string());
    }

    std::filesystem::path folder;
    std::string teacherToken, studentToken;
    std::string studentId, classId, membershipId;
    std::vector<std::string> copyIds;
};

TEST_F(KillRestartTest, AcknowledgedCreatesAndMarkingsSurviveKillNine)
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
        ASSERT_EQ(copyIds.size(), std::size_t{batches * batchSize});
    }

    Ledger ledger;
    for (int round = 0; round < rounds; ++round) {
        const int killAfter = killAfterMs(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " +
                     std::to_string(killAfter) + " ms");
        const std::size_t idsBefore = ledger.acknowledgedIds.size();
        const std::size_t markingsBefore = ledger.acknowledgedMarkings.size();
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
        ASSERT_GT(ledger.acknowledgedMarkings.size(), markingsBefore);
        ASSERT_LT(ledger.nextCopy.load(), copyIds.size()) << "the copies ran out";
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

        // Every acknowledged marking is there; besides them only the markings in flight at a
        // kill may have landed; and the points are exactly the marked copies' points.
        const std::set<std::string> marked = markedCopies(client);
        std::size_t lost = 0;
        for (const std::size_t copy : ledger.acknowledgedMarkings) {
            lost += marked.count(copyIds[copy]) == 0;
        }
        EXPECT_EQ(lost, 0u) << "of " << ledger.acknowledgedMarkings.size()
                            << " acknowledged markings";
        const std::set<std::string> sent(copyIds.begin(),
                                         copyIds.begin() + std::ptrdiff_t(ledger.nextCopy.load()));
        EXPECT_TRUE(std::includes(sent.begin(), sent.end(), marked.begin(), marked.end()))
            << "a copy nobody marked is marked";
        EXPECT_LE(std::ptrdiff_t(marked.size()) -
                      std::ptrdiff_t(ledger.acknowledgedMarkings.size()),
                  (round + 1) * writers)
            << "more markings landed unacknowledged than were in flight at the kills";
        const auto membership = client.request("GET", "/v1/records/ClassMember/" + membershipId, {},
                                               headers(studentToken));
        ASSERT_EQ(membership.status, 200u) << membership.body;
        EXPECT_EQ(membership.json()["record"]["data"]["pointsEarned"].get<std::int64_t>(),
                  std::int64_t(marked.size()));
        const auto broken = brokenInvariants();
        EXPECT_TRUE(broken.empty()) << broken.size() << " broken, e.g. " << broken.front();
    }
}

} // namespace
