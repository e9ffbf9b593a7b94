// Concurrent writers through the single writer: nothing lost, nothing mixed up, and
// nobody else kept waiting while they wait for their commit.
#include "ServerFixture.h"
#include "server/storage/sqlite/SqliteDatabase.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using nlohmann::json;

namespace {

class ConcurrencyTest : public ServerFixture
{
};

// Two clients add 1 and 2 to the same field 25 times each, so an update overwritten by the other
// client leaves the sum below 75.
TEST_F(ConcurrencyTest, ConcurrentIncrementsAreAllCounted)
{
    const Account ann = signUp("ann@example.org");
    const std::string member = create(ann, "ClassMember", {{"pointsEarned", 0}});
    constexpr int clients = 2;
    constexpr int rounds = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Each thread needs a client of its own. A client owns a single stream and does no
            // locking, so two threads sharing one could mix their requests and answers.
            HttpTestClient own(server->port());
            for (int i = 0; i < rounds; ++i) {
                const auto response =
                    own.request("PATCH", "/v1/records/ClassMember/" + member,
                                json{{"increment", {{"pointsEarned", {{"by", c + 1}}}}}}.dump(),
                                {{"X-Quillora-Application-Id", applicationId},
                                 {"X-Quillora-Client-Key", clientKey},
                                 {"X-Quillora-Session-Token", ann.token}});
                // The comparison adds 0 or 1. The counter is atomic because both threads write it;
                // the check itself waits until they are joined.
                failures += response.status != 200;
            }
        });
    }
    // The threads use locals of this test by reference, so they must end before those locals do
    // and before the totals are read.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    const auto stored = call("GET", "/v1/records/ClassMember/" + member, nullptr, ann.token).json();
    // Client 0 adds 1 and client 1 adds 2 in each round: 25 * (1 + 2) = 75.
    EXPECT_EQ(stored["record"]["data"]["pointsEarned"], rounds * (1 + 2));
}

TEST_F(ConcurrencyTest, ConcurrentCreatesGetDistinctIdsAndAllLand)
{
    const Account ann = signUp("ann@example.org");
    constexpr int clients = 8;
    constexpr int each = 10;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<std::string> ids;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            HttpTestClient own(server->port());
            for (int i = 0; i < each; ++i) {
                const auto response = own.request("POST", "/v1/records/Task",
                                                  json{{"data", {{"client", c}, {"n", i}}}}.dump(),
                                                  {{"X-Quillora-Application-Id", applicationId},
                                                   {"X-Quillora-Client-Key", clientKey},
                                                   {"X-Quillora-Session-Token", ann.token}});
                // Taken only after the answer is in, so the creates still overlap and just the
                // shared set is guarded.
                std::lock_guard lock(mutex);
                if (response.status == 201) {
                    ids.insert(response.json()["record"]["objectId"].get<std::string>());
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // A set drops duplicates, so a repeated id gives fewer than 8 * 10 = 80, and so does a refused
    // create.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(clients * each));
    EXPECT_EQ(query(ann, {{"kind", "Task"}, {"count", true}})["count"], clients * each);
    // Client 3 wrote its own number into 10 records. Any other count means that data ended up in
    // the wrong record.
    EXPECT_EQ(query(ann, {{"kind", "Task"}, {"where", {{"client", 3}}}, {"count", true}})["count"],
              each);
}

TEST_F(ConcurrencyTest, ReadsAreServedWhileMoreWritesThanWorkersWaitForTheirCommit)
{
    const Account ann = signUp("ann@example.org");
    const std::string task = create(ann, "Task", {{"title", "Read me"}});
    constexpr int writers = 150; // the server keeps 64 storage workers
    std::atomic<int> answered = 0;
    std::atomic<int> created = 0;
    std::vector<std::thread> threads;
    {
        // Another connection holds the database's write lock, as a slow disk would.
        quillora::server::storage::SqliteDatabase lock(
            folder / "store.db", quillora::server::storage::SqliteDatabase::Mode::ReadWrite);
        // IMMEDIATE takes SQLite's write lock at once instead of at the first write, so no write
        // of the server can commit until the ROLLBACK below.
        lock.exec("BEGIN IMMEDIATE");
        for (int i = 0; i < writers; ++i) {
            // The loop variable is copied, because it changes while the thread is still starting;
            // everything else is shared by reference.
            threads.emplace_back([&, i] {
                HttpTestClient own(server->port());
                const auto response =
                    own.request("POST", "/v1/records/Task", json{{"data", {{"n", i}}}}.dump(),
                                {{"X-Quillora-Application-Id", applicationId},
                                 {"X-Quillora-Client-Key", clientKey},
                                 {"X-Quillora-Session-Token", ann.token}});
                // Counts an answer of any status, so a write refused early shows up in the check
                // for 0 as well.
                ++answered;
                created += response.status == 201;
            });
        }
        // Time for every write to reach a worker; had each held its worker until its
        // commit, the read below would wait for the lock too.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto read = call("GET", "/v1/records/Task/" + task, nullptr, ann.token);
        EXPECT_EQ(read.status, 200u);
        EXPECT_EQ(answered, 0) << "no write may be acknowledged before it is committed";
        // Has to come before the joins: the threads wait for answers that cannot arrive while the
        // lock is held.
        lock.exec("ROLLBACK");
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(created, writers);
    // The 150 new tasks and the one created before the lock make 151.
    EXPECT_EQ(query(ann, {{"kind", "Task"}, {"count", true}})["count"], writers + 1);
}

} // namespace
