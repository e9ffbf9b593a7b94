// The server's memory stays bounded under request mixes that once made it grow without
// end: each case runs a bounded loop against a real server and checks how far the
// resident size of the process (server and test client together) grew.
#include "ServerFixture.h"
#include "server/http/HttpConnection.h"

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

using nlohmann::json;

namespace {

namespace net = boost::asio;

constexpr long mebibyte = 1024 * 1024;

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The highest resident size while it runs, sampled every few milliseconds: freed memory
// may go back to the system at once, so a reading taken afterwards could miss a peak.
class PeakResident
{
public:
    PeakResident() : baseline_(residentBytes()), peak_(baseline_)
    {
        sampler_ = std::thread([this] {
            while (!done_) {
                peak_ = std::max(peak_.load(), residentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~PeakResident() { stop(); }

    // How far the resident size rose above where it was at the start.
    long growth()
    {
        stop();
        return std::max(peak_.load(), residentBytes()) - baseline_;
    }

private:
    void stop()
    {
        done_ = true;
        if (sampler_.joinable()) {
            sampler_.join();
        }
    }

    long baseline_;
    std::atomic<long> peak_;
    std::atomic<bool> done_ = false;
    std::thread sampler_;
};

class MemoryTest : public ServerFixture
{
protected:
    // Runs `work` on `clients` threads, each with its own connection and session.
    void inParallel(int clients, const std::function<void(HttpTestClient&, int)>& work)
    {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                HttpTestClient own(server->port());
                work(own, c);
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }

    HttpTestClient::Response post(HttpTestClient& over, const std::string& target,
                                  const std::string& body)
    {
        return over.request("POST", target, body,
                            {{"X-Quillora-Application-Id", applicationId},
                             {"X-Quillora-Client-Key", clientKey},
                             {"X-Quillora-Session-Token", token}});
    }

    // Uploads a file of `bytes` and returns its id.
    std::string upload(std::size_t bytes)
    {
        const auto uploaded = post(*client, "/v1/files?name=big", std::string(bytes, 'x'));
        EXPECT_EQ(uploaded.status, 201u) << uploaded.body;
        return uploaded.json()["file"]["id"];
    }

    // Clients that ask for a download and never read it, each on a receive buffer as small
    // as the system allows.
    std::vector<net::ip::tcp::socket> stallDownloads(const std::string& id, int clients)
    {
        const std::string request =
            "GET /v1/files/" + id +
            " HTTP/1.1\r\nHost: x\r\nX-Quillora-Application-Id: " + applicationId +
            "\r\nX-Quillora-Client-Key: " + clientKey + "\r\nX-Quillora-Session-Token: " + token +
            "\r\n\r\n";
        std::vector<net::ip::tcp::socket> stalled;
        for (int i = 0; i < clients; ++i) {
            stalled.emplace_back(io).connect({net::ip::make_address("127.0.0.1"), server->port()});
            stalled.back().set_option(net::socket_base::receive_buffer_size(4096));
            net::write(stalled.back(), net::buffer(request));
        }
        return stalled;
    }

    HttpTestClient::Response download(HttpTestClient& over, const std::string& id)
    {
        return over.request("GET", "/v1/files/" + id, {},
                            {{"X-Quillora-Application-Id", applicationId},
                             {"X-Quillora-Client-Key", clientKey},
                             {"X-Quillora-Session-Token", token}});
    }

    std::string token;
    net::io_context io;
};

TEST_F(MemoryTest, QueriesOfEveryShapeDoNotPileUpPreparedStatements)
{
    token = signUp("ann@example.org").token;
    const auto shape = [](int values, int nulls, int variant) {
        json where = json::object();
        for (int i = 0; i < values; ++i) {
            where["v" + std::to_string(i)] = i;
        }
        for (int i = 0; i < nulls; ++i) {
            where["n" + std::to_string(i)] = nullptr;
        }
        json query{{"kind", "Task"}, {"where", where}};
        if (variant == 1) {
            query["orderAscending"] = "createdAt";
        } else if (variant == 2) {
            query["orderAscending"] = "name";
        }
        return query.dump();
    };
    post(*client, "/v1/query", shape(1, 1, 0)); // the reading connections exist
    PeakResident resident;
    // Every count of value and null equalities up to the cap, in three orders: well over
    // a thousand distinct statements, each sent by four clients at once.
    inParallel(4, [&](HttpTestClient& own, int) {
        for (int values = 0; values <= 32; ++values) {
            for (int nulls = 0; values + nulls <= 32; nulls += 2) {
                for (int variant = 0; variant < 3; ++variant) {
                    ASSERT_EQ(post(own, "/v1/query", shape(values, nulls, variant)).status, 200u);
                }
            }
        }
    });
    // Kept without a bound, the statements take over 100 MB here.
    EXPECT_LT(resident.growth(), 64 * mebibyte);
}

TEST_F(MemoryTest, QueriesOverLargeRecordsReadOnePageWithinItsBudget)
{
    config().maxBodyBytes = 1024 * 1024;
    restartServer();
    token = signUp("ann@example.org").token;
    constexpr int records = 24;
    inParallel(4, [&](HttpTestClient& own, int c) {
        for (int i = c; i < records; i += 4) {
            const json data{{"n", i}, {"text", std::string(900 * 1024, 'a' + i % 26)}};
            ASSERT_EQ(post(own, "/v1/records/Big", json{{"data", data}}.dump()).status, 201u);
        }
    });
    PeakResident resident;
    std::vector<int> seen[4];
    inParallel(4, [&](HttpTestClient& own, int c) {
        json page{{"kind", "Big"}, {"limit", 1000}};
        for (;;) {
            const auto answer = post(own, "/v1/query", page.dump());
            ASSERT_EQ(answer.status, 200u);
            const json body = answer.json();
            for (const json& record : body["records"]) {
                seen[c].push_back(record["data"]["n"]);
            }
            if (!body.contains("next")) {
                break;
            }
            page["after"] = body["next"];
        }
    });
    // 22 MB of records read whole by four clients at once take about 300 MB.
    EXPECT_LT(resident.growth(), 128 * mebibyte);
    // And paging on gave each client every record once.
    for (const auto& numbers : seen) {
        EXPECT_EQ(numbers.size(), std::size_t{records});
        EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), std::size_t{records});
    }
}

TEST_F(MemoryTest, ClientsThatDoNotReadTheirDownloadHoldLittle)
{
    config().maxFileBytes = 10 * 1024 * 1024;
    restartServer();
    token = signUp("ann@example.org").token;
    const std::string id = upload(10 * 1024 * 1024);
    PeakResident resident;
    const auto stalled = stallDownloads(id, 40);
    // The server has sent what the sockets take and waits for the clients to read on.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Forty 10 MiB answers held whole would be 400 MiB (and the reading connections'
    // page caches come on top of what is held here: up to 2 MB each).
    EXPECT_LT(resident.growth(), 128 * mebibyte);
    EXPECT_EQ(call("GET", "/health").status, 200u);
}

// Past the cap on answers waiting to be read, a download is answered 503 rather than held,
// and so is a read, whose answer would wait too; writes and the rest go on. Once the
// stalled clients leave, downloads are served again.
TEST_F(MemoryTest, DownloadsPastTheCapOnAnswersWaitingToBeReadAnswer503UntilClientsLeave)
{
    config().maxFileBytes = 10 * 1024 * 1024;
    constexpr double piece = quillora::server::HttpConnection::pieceBytes;
    // Room for two downloads, and for the small answers that a busy server may not yet have
    // seen sent.
    config().maxAnswerBytes = 2 * piece + 64 * 1024;
    config().metricsAddress = "127.0.0.1";
    restartServer();
    token = signUp("ann@example.org").token;
    const std::string id = upload(10 * 1024 * 1024);
    auto stalled = stallDownloads(id, 2);
    const std::string held = "quillora_http_answer_bytes_held";
    ASSERT_TRUE(figureBecomes(held, [&](double bytes) { return bytes >= 2 * piece; }));

    HttpTestClient reader(server->port());
    const auto refused = download(reader, id);
    EXPECT_EQ(refused.status, 503u);
    EXPECT_EQ(refused.json()["code"], "unavailable");
    EXPECT_EQ(post(reader, "/v1/query", R"({"kind":"Task"})").status, 503u);
    EXPECT_EQ(post(reader, "/v1/records/Task", R"({"data":{"title":"kept"}})").status, 201u);
    EXPECT_EQ(call("GET", "/health").status, 200u);

    stalled.clear();
    EXPECT_TRUE(figureBecomes(held, [](double bytes) { return bytes == 0; }));
    const auto served = download(reader, id);
    EXPECT_EQ(served.status, 200u);
    EXPECT_EQ(served.body.size(), std::size_t{10 * 1024 * 1024});
}

} // namespace
