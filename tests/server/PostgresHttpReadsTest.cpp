// Reads over HTTP on PostgreSQL wait for the database on the event loop's thread without
// holding it: they must answer every caller, leave the loop free while the database is
// slow, and end cleanly when their connection or the server goes away.
#include "PostgresCluster.h"
#include "ServerFixture.h"
#include "server/storage/postgres/PostgresConnection.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using nlohmann::json;
using quillora::server::storage::PostgresConnection;

namespace {

// Waits until `count` sessions of the database wait for a lock; false after 10 s.
bool sessionsWaitForALock(const std::string& database, std::int64_t count)
{
    PostgresConnection probe(database);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::int64_t waiting = -1;
        probe.query("SELECT count(*) FROM pg_stat_activity "
                    "WHERE datname = current_database() AND wait_event_type = 'Lock'",
                    {}, [&](const auto& row) { waiting = row.integer(0); });
        if (waiting == count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

class PostgresHttpReadsTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        database = PostgresCluster::shared().createDatabase();
        config().databasePath = database;
        // One loop thread: a read that held it would hold every connection.
        config().threads = 1;
        config().dbConnections = 2;
        restartServer();
        owner = signUp("owner");
    }

    std::map<std::string, std::string> headers() const
    {
        return {{"X-Quillora-Application-Id", applicationId},
                {"X-Quillora-Client-Key", clientKey},
                {"X-Quillora-Session-Token", owner.token}};
    }

    std::string getRequest(const std::string& id) const
    {
        std::string request = "GET /v1/records/Task/" + id + " HTTP/1.1\r\nHost: test\r\n";
        for (const auto& [name, value] : headers()) {
            request += name + ": " + value + "\r\n";
        }
        return request + "\r\n";
    }

    // Creates a task titled `title`, reads it once (so that a read connection is open and
    // free), locks the records, and sends a read of the task that waits for the lock:
    // `waitingId`, `locker` and `waiting`. Call inside ASSERT_NO_FATAL_FAILURE.
    void startReadThatWaits(const std::string& title)
    {
        waitingId = create(owner, "Task", {{"title", title}});
        ASSERT_EQ(call("GET", "/v1/records/Task/" + waitingId, nullptr, owner.token).status, 200u);
        locker = std::make_unique<PostgresConnection>(database);
        locker->exec("BEGIN");
        locker->exec("LOCK TABLE records IN ACCESS EXCLUSIVE MODE");
        waiting = std::make_unique<HttpTestClient>(server->port());
        waiting->send(getRequest(waitingId));
        ASSERT_TRUE(sessionsWaitForALock(database, 1));
    }

    std::string database;
    Account owner;
    std::string waitingId;
    std::unique_ptr<PostgresConnection> locker; // holds the lock until it commits
    std::unique_ptr<HttpTestClient> waiting;
};

TEST_F(PostgresHttpReadsTest, ManyCallersAtOnceEachGetTheirOwnRecords)
{
    constexpr int records = 8;
    std::vector<std::string> ids;
    for (int n = 0; n < records; ++n) {
        ids.push_back(create(owner, "Task", {{"n", n}}));
    }
    // Far more callers than the server keeps connections to the database.
    constexpr int callers = 24;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c) {
        threads.emplace_back([&, c] {
            HttpTestClient caller(server->port());
            for (int call = 0; call < 20; ++call) {
                const int n = (c + call) % records;
                const auto got = caller.request("GET", "/v1/records/Task/" + ids[n], {}, headers());
                const bool right = got.status == 200 && got.json()["record"]["data"]["n"] == n;
                const auto found =
                    caller.request("POST", "/v1/query",
                                   json{{"kind", "Task"}, {"where", {{"n", n}}}}.dump(), headers());
                const bool foundOne = found.status == 200 && found.json()["records"].size() == 1 &&
                                      found.json()["records"][0]["objectId"] == ids[n];
                wrong += !right + !foundOne;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PostgresHttpReadsTest, AReadWaitingForTheDatabaseLeavesTheLoopToOthers)
{
    ASSERT_NO_FATAL_FAILURE(startReadThatWaits("wait"));

    // The one loop thread still serves another connection...
    auto health = std::async(std::launch::async, [port = server->port()] {
        return HttpTestClient(port).request("GET", "/health").status;
    });
    const bool answered = health.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    locker->exec("COMMIT"); // lets every read go on, whatever happened
    EXPECT_TRUE(answered) << "a read waiting for the database held the loop's only thread";
    EXPECT_EQ(health.get(), 200u);
    // ...and the waiting read answers once the database lets it.
    const auto answer = waiting->read();
    EXPECT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(answer.json()["record"]["data"]["title"], "wait");
}

TEST_F(PostgresHttpReadsTest, AReadWhoseDatabaseConnectionDiesFailsAloneAndTheNextSucceeds)
{
    ASSERT_NO_FATAL_FAILURE(startReadThatWaits("lost"));

    PostgresConnection admin(database);
    admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
               "WHERE datname = current_database() AND wait_event_type = 'Lock'");
    const auto failed = waiting->read();
    EXPECT_EQ(failed.status, 500u) << failed.body;
    EXPECT_EQ(failed.json()["code"], "internal");

    locker->exec("COMMIT");
    const auto next = call("GET", "/v1/records/Task/" + waitingId, nullptr, owner.token);
    EXPECT_EQ(next.status, 200u) << next.body;
}

TEST_F(PostgresHttpReadsTest, StoppingTheServerEndsAReadThatWaits)
{
    ASSERT_NO_FATAL_FAILURE(startReadThatWaits("stop"));

    client.reset();
    server->stop();
    server.reset();
    // The read ended with the server, which stopped without waiting for the lock; its
    // caller's connection closed without an answer.
    EXPECT_ANY_THROW(waiting->read());
    locker->exec("COMMIT");
}
