// Requests from careless or hostile clients, sent byte for byte to a real server: each
// gets a JSON answer with the documented status and code, the store keeps nothing of it,
// and the server goes on serving everyone else.
#include "ServerFixture.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <sys/resource.h>
#include <thread>

using nlohmann::json;

namespace {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

// Adds what the HTTP client's request method cannot offer: requests put together as plain text,
// bare sockets that can send half a message, and a timed wait for the server to hang up.
class HostileInputTest : public ServerFixture
{
protected:
    // A request as raw bytes: the application headers, a session when given, the body
    // with its length unless the extra headers frame it themselves.
    static std::string rawRequest(const std::string& method, const std::string& target,
                                  const std::string& body, const std::string& token,
                                  const std::string& extraHeaders = {})
    {
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: x\r\n" +
                              "X-Quillora-Application-Id: " + applicationId + "\r\n" +
                              "X-Quillora-Client-Key: " + clientKey + "\r\n";
        if (!token.empty()) {
            request += "X-Quillora-Session-Token: " + token + "\r\n";
        }
        // The search is case-sensitive, so extra headers must spell these two names exactly this
        // way, or the request would carry a second length.
        if (extraHeaders.find("Transfer-Encoding") == std::string::npos &&
            extraHeaders.find("Content-Length") == std::string::npos) {
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        // Each extra header brings its own line end; the empty line added here closes the head.
        // Without it the server would go on waiting for headers.
        return request + extraHeaders + "\r\n" + body;
    }

    // A query body comparing `values` keys with 1 and `nulls` keys with null.
    static std::string equalities(int values, int nulls)
    {
        // Starts as an object, since a default json value is null and would be written as null
        // when no key is added.
        json where = json::object();
        for (int i = 0; i < values; ++i) {
            where["v" + std::to_string(i)] = 1;
        }
        for (int i = 0; i < nulls; ++i) {
            where["n" + std::to_string(i)] = nullptr;
        }
        // With one of each, the condition is {"n0":null,"v0":1}.
        return json{{"kind", "Task"}, {"where", where}}.dump();
    }

    void expectServing()
    {
        // A new connection shows that the server still accepts clients, whatever became of the
        // connection that carried the hostile request.
        HttpTestClient fresh(server->port());
        EXPECT_EQ(fresh.request("GET", "/health").status, 200u);
    }

    // Reads until the server closes the connection or `limit` passes; true when closed.
    static bool closedWithin(net::ip::tcp::socket& socket, std::chrono::milliseconds limit,
                             const std::function<void()>& meanwhile = {})
    {
        const auto until = Clock::now() + limit;
        // Without this a read would block on a silent server, and neither the time limit nor the
        // callback would get a turn.
        socket.non_blocking(true);
        char scratch[4096];
        while (Clock::now() < until) {
            boost::system::error_code error;
            socket.read_some(net::buffer(scratch), error);
            // would_block only means that nothing has arrived yet. Any other error, an orderly end
            // as well as a reset, counts as closed; data that does arrive is thrown away.
            if (error && error != net::error::would_block) {
                return true;
            }
            // Runs once per turn, about every 50 ms, which sets the pace for a caller that
            // trickles bytes.
            if (meanwhile) {
                meanwhile();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    net::ip::tcp::socket connectRaw()
    {
        // The socket starts out blocking; callers that poll switch it over themselves.
        net::ip::tcp::socket socket(io);
        socket.connect({net::ip::make_address("127.0.0.1"), server->port()});
        return socket;
    }

    // The raw sockets make no asynchronous calls, so nothing has to run this context. As a member
    // it outlives the sockets, which are locals of the tests.
    net::io_context io;
};

TEST_F(HostileInputTest, EachHostileRequestGetsItsAnswerAndTheServerServesOn)
{
    const Account ann = signUp("ann@example.org");
    // Logging out ends a session, so that case gets its own account; ann's token is needed by the
    // other cases and by the checks at the end.
    const Account leaving = signUp("leaving@example.org");
    const std::string member = create(ann, "ClassMember", {{"points", 1}});

    struct Case
    {
        const char* name;
        // A std::string, because some requests contain bytes that are not text and the length must
        // not depend on a terminator.
        std::string bytes;
        unsigned status;
        const char* code; // empty for a success
        // Left empty it matches every message, since searching for an empty string succeeds at
        // position 0.
        std::string messagePart = {};
    };
    const std::string t = ann.token;
    // Chunk sizes are hexadecimal: 5000 announces 0x5000 = 20480 bytes. Null and value equalities
    // count together, so 16 + 16 = 32 just passes the cap while 64 of one sort does not. The id
    // with the bad byte is split into two literals because cd would otherwise be read as part of
    // the hex escape. The expected message with a NUL is given its length, 23, since a conversion
    // from a plain literal would stop after the first letter.
    const std::vector<Case> cases = {
        {"a byte that is not UTF-8 in the path", "GET /\xff HTTP/1.1\r\nHost: x\r\n\r\n", 404,
         "not_found"},
        {"such a byte in a call's path", rawRequest("GET", "/v1/\xff\xfe", "", t), 404,
         "not_found"},
        {"such a byte in a kind", rawRequest("POST", "/v1/records/Ta\xffsk", "{}", t), 400,
         "invalid_name"},
        {"such a byte in a record id",
         rawRequest("GET",
                    "/v1/records/Task/ab\xff"
                    "cd",
                    "", t),
         404, "not_found"},
        {"such a byte in a file id", rawRequest("GET", "/v1/files/\xff", "", t), 404, "not_found"},
        {"such a byte and a NUL in a file name",
         rawRequest("POST", "/v1/files?name=%ff%00x", "x", t), 400, "invalid_name"},
        {"such a byte in an include key",
         rawRequest("GET", "/v1/records/Task/abcdefghij?include=%ff", "", t), 400, "invalid_name"},
        {"such a byte in the method", "G\xffT /health HTTP/1.1\r\nHost: x\r\n\r\n", 400,
         "bad_request"},
        {"a control byte in the path", rawRequest("GET", "/v1/\x1b[2J", "", t), 400, "bad_request"},
        {"a NUL inside a key keeps the whole message",
         rawRequest("POST", "/v1/records/Task", R"({"data": {"a\u0000b": 1}})", t), 400,
         "invalid_name", std::string("a\0b\" is not a valid key", 23)},
        {"an empty body to create a record", rawRequest("POST", "/v1/records/Task", "", t), 400,
         "bad_request"},
        {"an empty body to change a record",
         rawRequest("PATCH", "/v1/records/ClassMember/" + member, "", t), 400, "bad_request"},
        {"an empty body to a query", rawRequest("POST", "/v1/query", "", t), 400, "bad_request"},
        {"an empty body to sign up", rawRequest("POST", "/v1/users", "", ""), 400, "bad_request"},
        {"a NUL in a user name",
         rawRequest("POST", "/v1/users", R"({"username": "a\u0000b@x.org", "password": "pw"})", ""),
         400, "bad_request", "NUL"},
        {"an empty body to log in", rawRequest("POST", "/v1/login", "", ""), 400, "bad_request"},
        {"log-out needs no body", rawRequest("POST", "/v1/logout", "", leaving.token), 200, ""},
        {"app-opened needs no body", rawRequest("POST", "/v1/events/app-opened", "", ""), 200, ""},
        {"an unknown field inside increment",
         rawRequest("PATCH", "/v1/records/ClassMember/" + member,
                    R"({"increment": {"points": {"by": 1, "flour": 0}}})", t),
         400, "bad_request"},
        {"64 value equalities", rawRequest("POST", "/v1/query", equalities(64, 0), t), 400,
         "bad_request", "at most 32 keys"},
        {"1000 null equalities", rawRequest("POST", "/v1/query", equalities(0, 1000), t), 400,
         "bad_request", "at most 32 keys"},
        {"as many equalities as the cap", rawRequest("POST", "/v1/query", equalities(16, 16), t),
         200, ""},
        {"a batch check with 64 equalities",
         rawRequest("POST", "/v1/batch",
                    json{{"checks", {{{"query", json::parse(equalities(64, 0))}, {"count", 0}}}},
                         {"writes", {{{"delete", "Task"}, {"id", "abcdefghij"}}}}}
                        .dump(),
                    t),
         400, "bad_request", "at most 32 keys"},
        {"an empty body to a batch", rawRequest("POST", "/v1/batch", "", t), 400, "bad_request"},
        {"a page larger than the largest",
         rawRequest("POST", "/v1/query", R"({"kind": "Task", "limit": 1001})", t), 400,
         "bad_request"},
        {"an after that is no cursor",
         rawRequest("POST", "/v1/query", R"({"kind": "Task", "after": "%%%"})", t), 400,
         "bad_request"},
        {"a malformed chunk size",
         rawRequest("POST", "/v1/records/Task", "zz\r\n{}\r\n0\r\n\r\n", t,
                    "Transfer-Encoding: chunked\r\n"),
         400, "bad_request"},
        {"chunks past the body limit",
         rawRequest("POST", "/v1/records/Task",
                    "5000\r\n" + std::string(0x5000, ' ') + "\r\n0\r\n\r\n", t,
                    "Transfer-Encoding: chunked\r\n"),
         413, "too_large"},
        {"a length past every limit",
         rawRequest("POST", "/v1/records/Task", "", t, "Content-Length: 999999999999\r\n"), 413,
         "too_large"},
        {"an upload's length on a JSON call",
         rawRequest("POST", "/v1/records/Task", "", t, "Content-Length: 40000\r\n"), 413,
         "too_large"},
        {"a length that is no number",
         rawRequest("POST", "/v1/records/Task", "", t, "Content-Length: 12ab\r\n"), 400,
         "bad_request"},
        {"a refused length with Expect: 100-continue",
         rawRequest("POST", "/v1/records/Task", "", t,
                    "Content-Length: 40000\r\nExpect: 100-continue\r\n"),
         413, "too_large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One connection per case, because a refusal may close it and leftover bytes must not
        // reach the next case.
        HttpTestClient own(server->port());
        const auto response = own.raw(c.bytes);
        EXPECT_EQ(response.status, c.status) << response.body;
        const json answer = response.json();
        // A body that is not JSON parses to a discarded value, which has no fields to look up, so
        // the test stops here.
        ASSERT_FALSE(answer.is_discarded()) << "not JSON: " << response.body;
        // For a success the code is empty, and the status and valid JSON are all that is checked.
        if (*c.code) {
            EXPECT_EQ(answer["code"], c.code) << response.body;
            EXPECT_NE(answer["error"].get<std::string>().find(c.messagePart), std::string::npos)
                << response.body;
        }
        // Asked after each case and inside its trace, so a server that stops serving is reported
        // under the request that caused it.
        expectServing();
    }
    // Several cases post to Task, yet none may have left a record. The member must still have 1
    // point: the increment with the unknown field would have made it 2 had it been applied before
    // the refusal.
    EXPECT_EQ(query(ann, {{"kind", "Task"}, {"count", true}})["count"], 0);
    EXPECT_EQ(call("GET", "/v1/records/ClassMember/" + member, nullptr, ann.token)
                  .json()["record"]["data"]["points"],
              1);
}

TEST_F(HostileInputTest, ExpectContinueIsAnsweredBeforeTheBodyIsSent)
{
    const Account ann = signUp("ann@example.org");
    const std::string body = R"({"data": {"name": "Read"}})";
    // Only the head goes out, with the length of a body that follows later. A server that waited
    // for the body first would never send the 100 read next.
    client->send(rawRequest("POST", "/v1/records/Task", "", ann.token,
                            "Content-Length: " + std::to_string(body.size()) +
                                "\r\nExpect: 100-continue\r\n"));
    EXPECT_EQ(client->read().status, 100u);
    client->send(body);
    // The second answer to the same request. It cannot have been lost with the first read, because
    // the server has nothing to say about the record until the body has arrived.
    const auto created = client->read();
    EXPECT_EQ(created.status, 201u) << created.body;
    EXPECT_EQ(created.json()["record"]["data"]["name"], "Read");
}

TEST_F(HostileInputTest, UploadsAndBodiesAboveOneMebibyteAreTakenUpToTheirLimits)
{
    // Set before the restart, so that the new server runs with 3 MiB for files and 2 MiB for other
    // bodies.
    config().maxFileBytes = 3 * 1024 * 1024;
    config().maxBodyBytes = 2 * 1024 * 1024;
    restartServer();
    const Account ann = signUp("ann@example.org");
    const std::map<std::string, std::string> headers{{"X-Quillora-Application-Id", applicationId},
                                                     {"X-Quillora-Client-Key", clientKey},
                                                     {"X-Quillora-Session-Token", ann.token}};
    std::string bytes(config().maxFileBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The pattern repeats every 251 bytes, an odd length that does not line up with pieces of
        // a power of two, so a piece that is missing, doubled or out of place changes the
        // comparison. It begins 0, 138, 25.
        bytes[i] = static_cast<char>((i * 7919) % 251);
    }
    const auto stored = client->request("POST", "/v1/files?name=big", bytes, headers);
    ASSERT_EQ(stored.status, 201u) << stored.body;
    // Sent back piece by piece, whole and in order.
    const auto loaded = call("GET", "/v1/files/" + stored.json()["file"]["id"].get<std::string>(),
                             nullptr, ann.token);
    EXPECT_EQ(loaded.status, 200u);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 3 MiB of bytes.
    EXPECT_TRUE(loaded.body == bytes) << loaded.body.size() << " bytes came back";
    // One byte above the file limit is already too much.
    EXPECT_EQ(client->request("POST", "/v1/files?name=big", bytes + "x", headers).status, 413u);

    // The 100 bytes leave room for the JSON around the text, which keeps the query just under the
    // limit; the doubled text below is close to 4 MiB.
    const std::string longText(config().maxBodyBytes - 100, 'a');
    const auto queried =
        call("POST", "/v1/query", {{"kind", "Task"}, {"where", {{"t", longText}}}}, ann.token);
    EXPECT_EQ(queried.status, 200u) << queried.body.substr(0, 200);
    const auto tooLong =
        call("POST", "/v1/query", {{"kind", "Task"}, {"where", {{"t", longText + longText}}}},
             ann.token);
    EXPECT_EQ(tooLong.status, 413u);
}

TEST_F(HostileInputTest, ConnectionsBeyondTheCapAreAnswered503UntilOneCloses)
{
    config().maxConnections = 3;
    restartServer(); // the fixture's client holds one of the three
    std::vector<net::ip::tcp::socket> held;
    held.push_back(connectRaw());
    held.push_back(connectRaw());
    // The fourth connection. Connecting still succeeds; the refusal comes as an HTTP answer.
    HttpTestClient beyond(server->port());
    const auto refused = beyond.request("GET", "/health");
    EXPECT_EQ(refused.status, 503u);
    EXPECT_EQ(refused.json()["code"], "unavailable");
    // The client closes its side only when an answer does not keep the connection alive, so this
    // shows that the 503 announced the end.
    EXPECT_FALSE(beyond.isOpen());
    // The ones admitted are served.
    EXPECT_EQ(client->request("GET", "/health").status, 200u);

    // Destroying the sockets closes them and frees two of the three places.
    held.clear();
    // The server sees the two close in its own time.
    unsigned status = 0;
    // Up to 100 tries with 20 ms before each, so the server has at least 2 seconds to notice.
    for (int i = 0; i < 100 && status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The client is a temporary and closes at the end of the statement, so a try does not keep
        // a place from the next one.
        status = HttpTestClient(server->port()).request("GET", "/health").status;
    }
    EXPECT_EQ(status, 200u);
}

TEST_F(HostileInputTest, TheOpenFileLimitIsRaisedToWhatTheCapNeeds)
{
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // The soft limit cannot be raised above the hard one, so with too low a hard limit the test
    // could not pass and is skipped.
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 4096) {
        GTEST_SKIP() << "the hard open-file limit is " << before.rlim_max;
    }
    rlimit lowered = before;
    // 1024 is below the 3000 connections set next, so the server has to raise the limit itself.
    lowered.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    config().maxConnections = 3000;
    restartServer();
    rlimit after{};
    getrlimit(RLIMIT_NOFILE, &after);
    // The limit belongs to the whole process, which the server shares with the tests, so it is put
    // back before the result is checked.
    setrlimit(RLIMIT_NOFILE, &before);
    // Each connection takes a descriptor, and the process needs some for other files too, hence
    // more than 3000.
    EXPECT_GT(after.rlim_cur, 3000u);
}

TEST_F(HostileInputTest, EveryStageOfAConnectionEndsAtItsDeadline)
{
    // The limits take effect with the restart, and the account is made after it, on the server
    // under test.
    config().idleTimeout = std::chrono::milliseconds(1000);
    config().transferTimeout = std::chrono::milliseconds(1000);
    config().minTransferRate = 1024 * 1024;
    config().drainTimeout = std::chrono::milliseconds(1000);
    restartServer();
    const Account ann = signUp("ann@example.org");

    struct Case
    {
        const char* name;
        std::string start;   // sent first
        // 200 bytes at 50 ms each take 10 seconds, longer than the 8 seconds the test waits. The
        // message is therefore never complete in time, and only a deadline can end the connection.
        std::string trickle; // then one byte of it every 50 ms
    };
    const std::vector<Case> cases = {
        {"waiting for a request", "", ""},
        {"a header trickled byte by byte", "",
         "GET /health HTTP/1.1\r\nX-Slow: " + std::string(200, 'a')},
        {"a body trickled byte by byte",
         rawRequest("POST", "/v1/records/Task", "", ann.token, "Content-Length: 200\r\n"),
         std::string(200, ' ')},
        {"draining after a refusal",
         rawRequest("POST", "/v1/records/Task", "", ann.token, "Content-Length: 40000\r\n"),
         std::string(200, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto socket = connectRaw();
        // Empty for the first two cases; the first one never sends anything at all.
        net::write(socket, net::buffer(c.start));
        std::size_t sent = 0;
        const auto started = Clock::now();
        const bool closed = closedWithin(socket, std::chrono::milliseconds(8000), [&] {
            if (sent < c.trickle.size()) {
                // The server may already have hung up. The failed write is ignored, as the next
                // read notices the close.
                boost::system::error_code ignored;
                net::write(socket, net::buffer(&c.trickle[sent++], 1), ignored);
            }
        });
        EXPECT_TRUE(closed);
        // Each stage has 1 s here (plus 1 s for what a refusal answers before it drains).
        EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(4000));
    }
    expectServing();
}

TEST_F(HostileInputTest, CallsWithoutAPasswordHashDoNotWaitBehindLogIns)
{
    signUp("ann@example.org");
    // More log-ins than the server has workers: each hashes for a while, two at a time.
    constexpr int logIns = 100;
    // Bare sockets let one thread leave 100 requests open at once, which a client that waits for
    // each answer could not do.
    std::vector<net::ip::tcp::socket> sockets;
    const std::string wrong = json{{"username", "ann@example.org"}, {"password", "wrong"}}.dump();
    for (int i = 0; i < logIns; ++i) {
        sockets.push_back(connectRaw());
        // Written while the socket still blocks, so the whole request goes out; only the polling
        // for answers is non-blocking.
        net::write(sockets.back(), net::buffer(rawRequest("POST", "/v1/login", wrong, "")));
        sockets.back().non_blocking(true);
    }
    std::vector<bool> answered(logIns, false);
    const auto countAnswered = [&] {
        for (int i = 0; i < logIns; ++i) {
            char byte = 0;
            boost::system::error_code error;
            // One byte is enough to call a log-in answered. Once that is so the read is skipped,
            // and a socket with nothing to read returns 0 and stays uncounted.
            answered[i] = answered[i] || sockets[i].read_some(net::buffer(&byte, 1), error) == 1;
        }
        return std::count(answered.begin(), answered.end(), true);
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // all of them queued
    // Some log-ins may be done by now, so the check uses the difference: 5 before and 9 after the
    // health call count as 4, which is below 8.
    const auto before = countAnswered();
    EXPECT_EQ(client->request("GET", "/health").status, 200u);
    // Health did not wait its turn behind the log-ins that had not begun to hash.
    EXPECT_LT(countAnswered() - before, 8) << before << " had been answered before";
}

} // namespace
