// GET /metrics on the address of --metrics-listen: answers by route and status, their times,
// rate-limit refusals and the load of connections and database, in Prometheus's text format;
// never on the API's own address, and nothing at all unless asked for.
#include "server/http/Metrics.h"

#include "EventStreamClient.h"
#include "PostgresCluster.h"
#include "ServerFixture.h"
#include "server/storage/postgres/PostgresConnection.h"
#include "server/storage/sqlite/SqliteDatabase.h"

#include <chrono>
#include <cmath>
#include <future>
#include <sstream>

using nlohmann::json;
using quillora::server::storage::PostgresConnection;
using quillora::server::storage::SqliteDatabase;

namespace {

// Every test here starts with a server that already serves figures; a test that needs other
// settings changes config() and restarts the server again.
class MetricsTest : public ServerFixture
{
protected:
    // The address has to be set before restartServer(), since the listener for figures comes with
    // the restarted server.
    void SetUp() override
    {
        ServerFixture::SetUp();
        config().metricsAddress = "127.0.0.1";
        restartServer();
    }

    // Opens a connection of its own for each scrape. The checks are EXPECTs, so the body is
    // returned even when one of them fails.
    std::string scrape()
    {
        const auto answer = HttpTestClient(server->metricsPort()).request("GET", "/metrics");
        EXPECT_EQ(answer.status, 200u) << answer.body;
        EXPECT_EQ(answer.headers.at("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
        return answer.body;
    }

    // Builds the full name of one sample, labels included: ("GET", "/v1/users", 200) gives
    // quillora_http_requests_total{method="GET",route="/v1/users",status="200"}.
    static std::string requests(const std::string& method, const std::string& route,
                                unsigned status)
    {
        return "quillora_http_requests_total{method=\"" + method + "\",route=\"" + route +
               "\",status=\"" + std::to_string(status) + "\"}";
    }
};

TEST_F(MetricsTest, FiguresAreServedOnlyOnTheirOwnAddressAndOnlyWhenAskedFor)
{
    EXPECT_EQ(call("GET", "/metrics").status, 404u) << "the API's address serves no figures";
    // The separation holds the other way too: a route of the API is unknown on the port for
    // figures, while a known path with the wrong method gets 405.
    HttpTestClient other(server->metricsPort());
    EXPECT_EQ(other.request("GET", "/v1/users/me").status, 404u);
    EXPECT_EQ(HttpTestClient(server->metricsPort()).request("POST", "/metrics").status, 405u);

    // With an empty address the restarted server opens no port for figures, which metricsPort()
    // reports as 0.
    config().metricsAddress.clear();
    restartServer();
    EXPECT_EQ(server->metricsPort(), 0);
}

TEST_F(MetricsTest, AnswersAreCountedByRouteAndStatusAndTimedByRoute)
{
    const auto owner = signUp("owner");
    const std::string id = create(owner, "Task", {{"title", "counted"}});
    // Two hits and one miss on the same route. The last target is spelled as a std::string because
    // the elements of a braced list in a range-for must share one type.
    for (const std::string& target : {"/v1/records/Task/" + id, "/v1/records/Task/" + id,
                                      std::string("/v1/records/Task/nosuchid")}) {
        call("GET", target, nullptr, owner.token);
    }
    // A path of the client's own is counted apart without naming it.
    call("GET", "/v1/no/such/call%22%7D", nullptr, owner.token);

    // All three targets fall under one route with {} in place of kind and id; only the status
    // splits them, 2 and 1.
    EXPECT_EQ(figure(requests("GET", "/v1/records/{}/{}", 200)), 2);
    EXPECT_EQ(figure(requests("GET", "/v1/records/{}/{}", 404)), 1);
    EXPECT_EQ(figure(requests("POST", "/v1/users", 201)), 1);
    EXPECT_EQ(figure(requests("other", "other", 404)), 1);
    // The missing record's id and the unknown path both contain "such", so one search covers both.
    // Decoded, the path's %22%7D is "}, which would end a label value and its label set.
    EXPECT_EQ(scrape().find("such"), std::string::npos);

    // Left without the closing brace so that an le label can be appended for the buckets.
    const std::string reads = "{method=\"GET\",route=\"/v1/records/{}/{}\"";
    const std::string histogram = "quillora_http_request_duration_seconds";
    // The durations carry no status label, so the two 200s and the 404 add up to 3.
    EXPECT_EQ(figure(histogram + "_count" + reads + "}"), 3);
    EXPECT_EQ(figure(histogram + "_bucket" + reads + ",le=\"+Inf\"}"), 3);
    EXPECT_GT(figure(histogram + "_sum" + reads + "}").value_or(0), 0);
    double below = 0;
    for (const double bound : quillora::server::Metrics::bucketBounds) {
        // A stream prints 0.5 as 0.5, where std::to_string would give 0.500000 and miss the label.
        std::ostringstream le;
        le << bound;
        const auto cumulated = figure(histogram + "_bucket" + reads + ",le=\"" + le.str() + "\"}");
        ASSERT_TRUE(cumulated) << bound;
        EXPECT_GE(*cumulated, below) << "buckets count every answer up to their bound";
        below = *cumulated;
    }
    // Not an equality: an answer slower than the largest bound is counted only in the +Inf bucket.
    EXPECT_LE(below, 3);
}

TEST_F(MetricsTest, RefusalsOfTheRateLimitsAreCountedByRoute)
{
    // One sign-up per address and hour: "first" uses it up, so "second", from the same address, is
    // refused.
    config().limits.signUpsPerAddress = {1, std::chrono::hours(1)};
    restartServer();
    signUp("first");
    const auto refused =
        call("POST", "/v1/users", {{"username", "second"}, {"password", "secret1"}});
    ASSERT_EQ(refused.status, 429u) << refused.body;
    EXPECT_EQ(figure("quillora_rate_limit_refusals_total{method=\"POST\",route=\"/v1/users\"}"), 1);
}

TEST_F(MetricsTest, OpenConnectionsAreCounted)
{
    std::vector<std::unique_ptr<HttpTestClient>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<HttpTestClient>(server->port()));
        // An answered request proves that the server has taken the connection before it is
        // counted.
        EXPECT_EQ(open.back()->request("GET", "/health").status, 200u);
    }
    // The fixture's client and these three; connections to the figures are not counted.
    EXPECT_TRUE(figureBecomes("quillora_http_connections_open", [](double n) { return n == 4; }));
    open.clear();
    EXPECT_TRUE(figureBecomes("quillora_http_connections_open", [](double n) { return n == 1; }));
}

TEST_F(MetricsTest, WritesWaitingForALockedSqliteFileArePending)
{
    const auto owner = signUp("owner");
    SqliteDatabase locker(folder / "store.db", SqliteDatabase::Mode::ReadWrite);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, so the server's
    // write has to wait.
    locker.exec("BEGIN IMMEDIATE");
    // The request blocks until the lock is gone, so it runs on a thread and connection of its own.
    auto write = std::async(std::launch::async, [&] {
        return HttpTestClient(server->port())
            .request("POST", "/v1/records/Task", json{{"data", {{"title", "held"}}}}.dump(),
                     {{"X-Quillora-Application-Id", applicationId},
                      {"X-Quillora-Client-Key", clientKey},
                      {"X-Quillora-Session-Token", owner.token}});
    });
    // The change stream's own trimming of its log may be pending too.
    EXPECT_TRUE(figureBecomes("quillora_db_writes_pending", [](double n) { return n >= 1; }));
    // Must come before write.get(), which would otherwise wait for a write that this very thread
    // holds up.
    locker.exec("ROLLBACK");
    EXPECT_EQ(write.get().status, 201u);
    EXPECT_TRUE(figureBecomes("quillora_db_writes_pending", [](double n) { return n == 0; }));
}

TEST_F(MetricsTest, PostgresReadsHoldingAndWaitingForConnectionsAreCounted)
{
    const std::string database = PostgresCluster::shared().createDatabase();
    config().databasePath = database;
    // With a single connection, one blocked read is enough to make the next one queue.
    config().dbConnections = 1;
    restartServer();
    const auto owner = signUp("owner");
    const std::string id = create(owner, "Task", {{"title", "read"}});
    PostgresConnection locker(database);
    locker.exec("BEGIN");
    // This mode conflicts even with plain SELECTs and lasts until the transaction ends, hence the
    // BEGIN. The record is created beforehand, as the lock would block that too.
    locker.exec("LOCK TABLE records IN ACCESS EXCLUSIVE MODE");
    // The first read holds the one connection, waiting on the lock; the second waits for it.
    std::vector<std::future<unsigned>> reads;
    for (int i = 0; i < 2; ++i) {
        reads.push_back(std::async(std::launch::async, [&] {
            return HttpTestClient(server->port())
                .request("GET", "/v1/records/Task/" + id, {},
                         {{"X-Quillora-Application-Id", applicationId},
                          {"X-Quillora-Client-Key", clientKey},
                          {"X-Quillora-Session-Token", owner.token}})
                .status;
        }));
        // Waiting for each read to show up before sending the next fixes their roles: the first is
        // in use, the second waiting.
        EXPECT_TRUE(figureBecomes(i == 0 ? "quillora_db_read_connections_in_use"
                                         : "quillora_db_reads_waiting",
                                  [](double n) { return n == 1; }))
            << i;
    }
    // Releases the table lock; the reads can finish only after this, so it precedes their get().
    locker.exec("COMMIT");
    for (auto& read : reads) {
        EXPECT_EQ(read.get(), 200u);
    }
    EXPECT_TRUE(
        figureBecomes("quillora_db_read_connections_in_use", [](double n) { return n == 0; }));
}

TEST_F(MetricsTest, OpenEventStreamsAndTheChangeLogAreCounted)
{
    const auto owner = signUp("owner");
    EXPECT_EQ(figure("quillora_event_streams_open"), 0);
    // The figure of the scrape before: known once a read of the log has ended.
    double logged = 0;
    // Until the figure is known it is NaN. The predicate keeps the last value it saw, which
    // becomes the baseline for the comparison below.
    ASSERT_TRUE(figureBecomes("quillora_change_log_events", [&](double changes) {
        logged = changes;
        return !std::isnan(changes);
    }));
    {
        // The inner scope bounds the stream's life: its end closes the stream, and the open count
        // falls back to 0.
        EventStreamClient stream(server->port(), owner.token);
        stream.untilReady();
        EXPECT_EQ(figure("quillora_event_streams_open"), 1);
        create(owner, "Task", {{"title", "logged"}});
        // One created record adds exactly one event to the log.
        EXPECT_TRUE(figureBecomes("quillora_change_log_events",
                                  [&](double changes) { return changes == logged + 1; }));
    }
    EXPECT_TRUE(figureBecomes("quillora_event_streams_open", [](double n) { return n == 0; }));
}

} // namespace
