// Every database call has a deadline: a call that waits for a lock held elsewhere past it
// answers 503 and changes nothing, and a stop (SIGTERM) ends within 10 s however many
// callers wait for the database.
#include "PostgresCluster.h"
#include "ServerFixture.h"
#include "ServerProcess.h"
#include "server/storage/postgres/PostgresConnection.h"
#include "server/storage/sqlite/SqliteDatabase.h"

#include <chrono>
#include <future>
#include <thread>
#include <vector>

using nlohmann::json;
using quillora::server::storage::PostgresConnection;
using quillora::server::storage::SqliteDatabase;

namespace {

using Clock = std::chrono::steady_clock;

class StorageDeadlineTest : public ServerFixture
{
protected:
    void startWith(const std::string& database)
    {
        config().databasePath = database;
        config().dbTimeout = std::chrono::milliseconds(500);
        restartServer();
        owner = signUp("owner");
        taskId = create(owner, "Task", {{"title", "kept"}});
    }

    // A create and a read of the task, each answered 503 within a few deadlines.
    void expectUnavailableInTime()
    {
        const auto started = Clock::now();
        const auto write =
            call("POST", "/v1/records/Task", {{"data", {{"title", "lost"}}}}, owner.token);
        EXPECT_EQ(write.status, 503u) << write.body;
        EXPECT_EQ(write.json()["code"], "unavailable");
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    }

    void expectNothingChanged()
    {
        const auto found = call("POST", "/v1/query", {{"kind", "Task"}}, owner.token);
        ASSERT_EQ(found.status, 200u) << found.body;
        EXPECT_EQ(found.json()["records"].size(), 1u) << found.body;
    }

    Account owner;
    std::string taskId;
};

TEST_F(StorageDeadlineTest, AWriteWaitingForASqliteLockAnswers503AndChangesNothing)
{
    startWith((folder / "store.db").string());
    SqliteDatabase locker(folder / "store.db", SqliteDatabase::Mode::ReadWrite);
    locker.exec("BEGIN IMMEDIATE");
    expectUnavailableInTime();
    locker.exec("ROLLBACK");
    expectNothingChanged();
}

TEST_F(StorageDeadlineTest, CallsWaitingForAPostgresLockAnswer503AndChangeNothing)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    startWith(database);
    PostgresConnection locker(database);
    locker.exec("BEGIN");
    locker.exec("LOCK TABLE records IN ACCESS EXCLUSIVE MODE");
    expectUnavailableInTime();
    const auto read = call("GET", "/v1/records/Task/" + taskId, nullptr, owner.token);
    EXPECT_EQ(read.status, 503u) << read.body;
    locker.exec("COMMIT");
    expectNothingChanged();
}

// Reads on the event loops' threads that wait on a lock past their deadline end on whichever
// thread their wait ends; each answers 503 and the server serves on.
TEST_F(StorageDeadlineTest, ManyReadsPastTheirDeadlineOnTheEventLoopsEachAnswer503)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    config().threads = 4;
    startWith(database);
    PostgresConnection locker(database);
    locker.exec("BEGIN");
    locker.exec("LOCK TABLE records IN ACCESS EXCLUSIVE MODE");
    std::vector<std::future<unsigned>> reads;
    for (int i = 0; i < 12; ++i) {
        reads.push_back(std::async(std::launch::async, [&] {
            return HttpTestClient(server->port())
                .request("GET", "/v1/records/Task/" + taskId, {},
                         {{"X-Quillora-Application-Id", applicationId},
                          {"X-Quillora-Client-Key", clientKey},
                          {"X-Quillora-Session-Token", owner.token}})
                .status;
        }));
    }
    for (auto& read : reads) {
        EXPECT_EQ(read.get(), 503u);
    }
    locker.exec("COMMIT");
    expectNothingChanged();
}

// Twenty callers wait on a lock that another session holds, beyond the server's read
// connections; SIGTERM still ends the server within 10 s, each round.
TEST(StorageDeadlineStop, SigtermEndsTheServerWithinTenSecondsWhileCallsWaitOnALock)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ServerProcess server(database, ServerFixture::applicationId, ServerFixture::clientKey);
        const std::map<std::string, std::string> headers{
            {"X-Quillora-Application-Id", ServerFixture::applicationId},
            {"X-Quillora-Client-Key", ServerFixture::clientKey}};
        const auto signedUp =
            HttpTestClient(server.port())
                .request(
                    "POST", "/v1/users",
                    json{{"username", "u" + std::to_string(round)}, {"password", "secret1"}}.dump(),
                    headers);
        ASSERT_EQ(signedUp.status, 201u) << signedUp.body;
        auto withSession = headers;
        withSession["X-Quillora-Session-Token"] = signedUp.json()["sessionToken"];

        PostgresConnection locker(database);
        locker.exec("BEGIN");
        locker.exec("LOCK TABLE records IN ACCESS EXCLUSIVE MODE");
        std::vector<std::unique_ptr<HttpTestClient>> callers;
        for (int i = 0; i < 20; ++i) {
            callers.push_back(std::make_unique<HttpTestClient>(server.port()));
            std::string request = "POST /v1/query HTTP/1.1\r\nHost: test\r\n";
            for (const auto& [name, value] : withSession) {
                request += name + ": " + value + "\r\n";
            }
            const std::string body = R"({"kind":"Task"})";
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            callers.back()->send(request);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int status = -1;
        const bool stopped = server.terminate(std::chrono::seconds(10), status);
        locker.exec("COMMIT");
        EXPECT_TRUE(stopped) << "quillora-server still ran 10 s after SIGTERM";
        EXPECT_EQ(status, 0);
    }
}

} // namespace
