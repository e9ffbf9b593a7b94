// kill -9 under concurrent writes: whatever the store acknowledged is there after a restart.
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

    std::map<std::string, std::string> headers() const
    {
        return {{"X-Quillora-Application-Id", applicationId},
                {"X-Quillora-Client-Key", clientKey},
                {"X-Quillora-Session-Token", token}};
    }

    // Alternates creates and increments on its own connection until the server is gone.
    void write(std::uint16_t port, int writer, Ledger& ledger)
    {
        try {
            HttpTestClient client(port);
            for (int i = 0;; ++i) {
                if (i % 2 == 0) {
                    const auto response = client.request(
                        "POST", "/v1/records/Entry",
                        json{{"data", {{"writer", writer}, {"n", i}}}}.dump(), headers());
                    if (response.status != 201) {
                        ++ledger.unexpectedAnswers;
                        continue;
                    }
                    std::lock_guard lock(ledger.mutex);
                    ledger.acknowledgedIds.push_back(response.json()["record"]["objectId"]);
                } else {
                    ++ledger.incrementsSent;
                    const auto response =
                        client.request("PATCH", "/v1/records/Counter/" + counterId,
                                       json{{"increment", {{"n", {{"by", 1}}}}}}.dump(), headers());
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
    std::string token;
    std::string counterId;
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
        const auto signedUp = client.request(
            "POST", "/v1/users", json{{"username", "ann"}, {"password", "secret1"}}.dump(),
            {{"X-Quillora-Application-Id", applicationId}, {"X-Quillora-Client-Key", clientKey}});
        ASSERT_EQ(signedUp.status, 201u) << signedUp.body;
        token = signedUp.json()["sessionToken"];
        const auto counter = client.request("POST", "/v1/records/Counter",
                                            json{{"data", {{"n", 0}}}}.dump(), headers());
        ASSERT_EQ(counter.status, 201u) << counter.body;
        counterId = counter.json()["record"]["objectId"];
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
            if (client.request("GET", "/v1/records/Entry/" + id, {}, headers()).status != 200) {
                missing.push_back(id);
            }
        }
        EXPECT_TRUE(missing.empty()) << missing.size() << " of " << ledger.acknowledgedIds.size()
                                     << " acknowledged creates are gone, e.g. " << missing.front();
        const auto counter =
            client.request("GET", "/v1/records/Counter/" + counterId, {}, headers());
        ASSERT_EQ(counter.status, 200u) << counter.body;
        const std::int64_t n = counter.json()["record"]["data"]["n"];
        EXPECT_GE(n, ledger.incrementsAcknowledged.load());
        EXPECT_LE(n, ledger.incrementsSent.load());
    }
}

} // namespace
