// GET /health/ready asks the database within its deadline, so a load balancer or a service
// manager learns when the store cannot serve, while GET /health only says the process answers.
#include "PostgresCluster.h"
#include "ServerFixture.h"
#include "server/storage/postgres/PostgresConnection.h"
#include "server/storage/sqlite/SqliteDatabase.h"

#include <chrono>

using quillora::server::storage::PostgresConnection;
using quillora::server::storage::SqliteDatabase;

namespace {

using Clock = std::chrono::steady_clock;

class ReadinessTest : public ServerFixture
{
protected:
    void startWith(const std::string& database)
    {
        config().databasePath = database;
        config().dbTimeout = std::chrono::milliseconds(300);
        restartServer();
        ASSERT_EQ(call("GET", "/health/ready").status, 200u);
    }

    // Not ready, said in time and in the API's error shape; alive all the same.
    void expectNotReady()
    {
        const auto started = Clock::now();
        const auto ready = call("GET", "/health/ready");
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(ready.status, 503u) << ready.body;
        EXPECT_EQ(ready.json()["code"], "unavailable");
        EXPECT_EQ(call("GET", "/health").status, 200u);
    }
};

TEST_F(ReadinessTest, ReadyAnswersWithoutTheApplicationHeaders)
{
    const auto ready = client->request("GET", "/health/ready");
    EXPECT_EQ(ready.status, 200u) << ready.body;
    EXPECT_EQ(ready.json()["status"], "ready");
}

TEST_F(ReadinessTest, ALockedSqliteFileIsNotReadyUntilItsLockGoes)
{
    startWith((folder / "store.db").string());
    {
        // Reads still pass a held write lock: the check must ask for the lock itself.
        SqliteDatabase locker(folder / "store.db", SqliteDatabase::Mode::ReadWrite);
        locker.exec("BEGIN IMMEDIATE");
        expectNotReady();
        locker.exec("ROLLBACK");
    }
    EXPECT_EQ(call("GET", "/health/ready").status, 200u);
}

TEST_F(ReadinessTest, APostgresTableLockedElsewhereIsNotReadyUntilItsLockGoes)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    startWith(database);
    {
        PostgresConnection locker(database);
        locker.exec("BEGIN");
        locker.exec("LOCK TABLE records IN ACCESS EXCLUSIVE MODE");
        expectNotReady();
        locker.exec("COMMIT");
    }
    EXPECT_EQ(call("GET", "/health/ready").status, 200u);
}

TEST_F(ReadinessTest, APostgresDatabaseThatIsGoneIsNotReady)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    startWith(database);
    PostgresCluster::shared().dropDatabase(database);
    expectNotReady();
    expectNotReady(); // and stays so, rather than failing differently once its pool is empty
}

} // namespace
