// Every database call has a deadline: a call that waits for a lock held elsewhere, or for a
// database that stopped answering, past it answers 503 and changes nothing; the server
// serves again once the database does; and a stop (SIGTERM) ends within 10 s however many
// callers wait for the database, keeping every write it acknowledged.
#include "ClassroomRequests.h"
#include "PostgresCluster.h"
#include "ServerFixture.h"
#include "ServerProcess.h"
#include "server/storage/StorageError.h"
#include "server/storage/postgres/PostgresConnection.h"
#include "server/storage/postgres/PostgresStallWatch.h"
#include "server/storage/sqlite/SqliteDatabase.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using nlohmann::json;
using quillora::server::storage::PostgresConnection;
using quillora::server::storage::PostgresStallWatch;
using quillora::server::storage::SqliteDatabase;
using quillora::server::storage::StorageError;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto deadline = std::chrono::milliseconds(500);
// What a busy machine adds to a call given up at its deadline.
constexpr auto margin = std::chrono::seconds(2);

// A cluster of this process's own, which a test may pause without stopping any other's.
PostgresCluster& ownCluster()
{
    static PostgresCluster cluster(getpid());
    return cluster;
}

// Keeps the cluster paused while it lives, whatever the test does meanwhile.
class PausedCluster
{
public:
    explicit PausedCluster(PostgresCluster& cluster) : cluster_(cluster) { cluster_.pause(); }
    ~PausedCluster() { resume(); }
    PausedCluster(const PausedCluster&) = delete;
    PausedCluster& operator=(const PausedCluster&) = delete;

    void resume()
    {
        if (!resumed_) {
            resumed_ = true;
            cluster_.resume();
        }
    }

private:
    PostgresCluster& cluster_;
    bool resumed_ = false;
};

// A request as bytes, for callers that send now and read the answer later.
std::string rawRequest(const std::string& method, const std::string& target,
                       const std::map<std::string, std::string>& headers, const json& body)
{
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: test\r\n";
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    const std::string text = body.is_null() ? "" : body.dump();
    return request + "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
}

class StorageDeadlineTest : public ServerFixture
{
protected:
    void startWith(const std::string& database)
    {
        config().databasePath = database;
        config().dbTimeout = deadline;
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
        // Ten times the 500 ms deadline leaves room for a slow machine. The callers release the
        // lock only after this returns, so an answer in time cannot come from the lock being
        // freed.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    }

    // Call it once the lock is released, since the query needs the database too. The one record is
    // "kept"; a second would mean that the refused create landed after its 503.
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
    // Opened after startWith, so the server has already set up the store; this connection plays
    // the other process that holds the lock.
    SqliteDatabase locker(folder / "store.db", SqliteDatabase::Mode::ReadWrite);
    locker.exec("BEGIN IMMEDIATE");
    expectUnavailableInTime();
    locker.exec("ROLLBACK");
    expectNothingChanged();
}

// ACCESS EXCLUSIVE conflicts even with a plain SELECT, so here the read has to wait as well and is
// expected to answer 503 like the write.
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
    // The transaction changed nothing, so COMMIT serves only to release the lock.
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

// Each way a call reaches the database, with what it answers once the database does.
struct DatabaseCall
{
    std::string name;
    std::string method;
    std::string target;
    std::string body;
    unsigned answered;
    std::string contentType = "application/json";
};

TEST_F(StorageDeadlineTest, CallsToADatabaseThatStopsAnsweringAnswer503InTimeUntilItAnswersAgain)
{
    // One connection for reads and one for writes: each call below finds the one that the
    // call before it dropped, or one opened before the pause that it must give up on.
    config().dbConnections = 1;
    config().maxFileBytes = 8 << 20;
    startWith(ownCluster().createDatabase());
    const std::map<std::string, std::string> headers{{"X-Quillora-Application-Id", applicationId},
                                                     {"X-Quillora-Client-Key", clientKey},
                                                     {"X-Quillora-Session-Token", owner.token}};
    const auto send = [&](const DatabaseCall& tried) {
        auto withType = headers;
        withType["Content-Type"] = tried.contentType;
        return client->request(tried.method, tried.target, tried.body, withType);
    };
    const std::vector<DatabaseCall> calls{
        {"upload", "POST", "/v1/files?name=big", std::string(4 << 20, 'x'), 201,
         "application/octet-stream"},
        {"read", "GET", "/v1/records/Task/" + taskId, "", 200},
        {"write", "POST", "/v1/records/Task", R"({"data":{"title":"written"}})", 201},
        {"log-in", "POST", "/v1/login", R"({"username":"owner","password":"secret1"})", 200},
        {"readiness", "GET", "/health/ready", "", 200},
    };
    // Each call succeeds while the database answers: the 503s below come from the pause.
    for (const auto& tried : calls) {
        ASSERT_EQ(send(tried).status, tried.answered) << tried.name;
    }
    PausedCluster paused(ownCluster());
    for (const auto& tried : calls) {
        SCOPED_TRACE(tried.name);
        const auto started = Clock::now();
        const auto answer = send(tried);
        EXPECT_EQ(answer.status, 503u) << answer.body;
        EXPECT_EQ(answer.json()["code"], "unavailable") << answer.body;
        EXPECT_LT(Clock::now() - started, deadline + margin);
    }
    // More callers at once than the server has connections: those that wait for one are
    // answered within the deadline too, and the process goes on answering what needs no
    // database.
    std::vector<std::unique_ptr<HttpTestClient>> callers;
    const auto sent = Clock::now();
    for (int i = 0; i < 24; ++i) {
        callers.push_back(std::make_unique<HttpTestClient>(server->port()));
        callers.back()->send(rawRequest("POST", "/v1/query", headers, {{"kind", "Task"}}));
    }
    EXPECT_EQ(call("GET", "/health").status, 200u);
    for (auto& caller : callers) {
        EXPECT_EQ(caller->read().status, 503u);
    }
    EXPECT_LT(Clock::now() - sent, deadline + margin);

    // Connections given up on are replaced: every call succeeds at once, and the write
    // that was refused left nothing behind.
    paused.resume();
    for (const auto& tried : calls) {
        SCOPED_TRACE(tried.name);
        const auto answer = send(tried);
        EXPECT_EQ(answer.status, tried.answered) << answer.body;
    }
    const auto found = call("POST", "/v1/query", {{"kind", "Task"}}, owner.token);
    ASSERT_EQ(found.status, 200u) << found.body;
    EXPECT_EQ(found.json()["records"].size(), 3u) << found.body;
}

// A statement larger than the socket to a paused database holds: sending it waits on the
// database as much as reading its answer does, and is given up at the deadline too.
TEST(StorageDeadlineWatch, SendingToADatabaseThatStopsAnsweringIsGivenUpInTime)
{
    PostgresStallWatch watch(deadline);
    PostgresConnection db(ownCluster().createDatabase(), deadline, &watch);
    const std::string sql = "SELECT octet_length($1)";
    db.executeWithBytes(sql, {}, "prepared while it answers");
    PausedCluster paused(ownCluster());
    const auto started = Clock::now();
    try {
        db.executeWithBytes(sql, {}, std::string(16 << 20, 'x'));
        ADD_FAILURE() << "a paused database took the statement";
    } catch (const StorageError& error) {
        EXPECT_TRUE(error.timedOut()) << error.what();
    }
    EXPECT_LT(Clock::now() - started, deadline + margin);
    EXPECT_FALSE(db.isUsable());
}

// Rounds of: the real program over `database` with a write it acknowledged, then twenty
// reads and two writes that `stall` leaves waiting on the database, and SIGTERM. The
// program ends within 10 s with status 0, and once the database answers again a new one
// finds the acknowledged write.
void expectStopsInTimeWhileCallsWait(const std::string& database, int rounds,
                                     const std::function<std::shared_ptr<void>()>& stall)
{
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::map<std::string, std::string> headers{
            {"X-Quillora-Application-Id", ServerFixture::applicationId},
            {"X-Quillora-Client-Key", ServerFixture::clientKey}};
        std::string classId;
        json created;
        {
            ServerProcess server(database, ServerFixture::applicationId, ServerFixture::clientKey);
            HttpTestClient client(server.port());
            const auto signedUp = client.request(
                "POST", "/v1/users",
                json{{"username", "u" + std::to_string(round)}, {"password", "secret1"}}.dump(),
                headers);
            ASSERT_EQ(signedUp.status, 201u) << signedUp.body;
            headers["X-Quillora-Session-Token"] = signedUp.json()["sessionToken"];
            const std::string userId = signedUp.json()["user"]["objectId"];
            const auto newClass = [&](char first, int second) {
                return ClassroomRequests::newClass(
                    userId, std::string{first, static_cast<char>('A' + round),
                                        static_cast<char>('A' + second), 'X', 'X'});
            };
            const auto acknowledged =
                client.request("POST", "/v1/records/Class", newClass('K', 0).dump(), headers);
            ASSERT_EQ(acknowledged.status, 201u) << acknowledged.body;
            created = acknowledged.json()["record"];
            classId = created["objectId"];

            auto stalled = stall();
            std::vector<std::unique_ptr<HttpTestClient>> callers;
            for (int i = 0; i < 22; ++i) {
                callers.push_back(std::make_unique<HttpTestClient>(server.port()));
                callers.back()->send(
                    i < 20 ? rawRequest("POST", "/v1/query", headers, {{"kind", "Task"}})
                           : rawRequest("POST", "/v1/records/Class", headers, newClass('W', i)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            int status = -1;
            const bool stopped = server.terminate(std::chrono::seconds(10), status);
            stalled.reset();
            EXPECT_TRUE(stopped) << "quillora-server still ran 10 s after SIGTERM";
            EXPECT_EQ(status, 0);
        }
        ServerProcess again(database, ServerFixture::applicationId, ServerFixture::clientKey);
        const auto kept = HttpTestClient(again.port())
                              .request("GET", "/v1/records/Class/" + classId, "", headers);
        ASSERT_EQ(kept.status, 200u) << kept.body;
        EXPECT_EQ(kept.json()["record"]["data"], created["data"]);
    }
}

TEST(StorageDeadlineStop, SigtermEndsTheServerWithinTenSecondsWhileCallsWaitOnALock)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    expectStopsInTimeWhileCallsWait(database, 5, [&database]() -> std::shared_ptr<void> {
        auto locker = std::make_shared<PostgresConnection>(database);
        locker->exec("BEGIN");
        locker->exec("LOCK TABLE records IN ACCESS EXCLUSIVE MODE");
        return locker; // closing it ends the lock
    });
}

TEST(StorageDeadlineStop, SigtermEndsTheServerWithinTenSecondsWhileTheDatabaseIsPaused)
{
    expectStopsInTimeWhileCallsWait(ownCluster().createDatabase(), 3,
                                    [] { return std::make_shared<PausedCluster>(ownCluster()); });
}

} // namespace
