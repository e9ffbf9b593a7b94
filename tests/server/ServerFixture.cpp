/*
 * Runs a real server inside the test process, over a folder of its own in the temporary directory,
 * and talks to it through one HTTP client. SetUp() fills the configuration and starts the server;
 * a test that changes the configuration later must restart it to have the change seen. The client
 * is dropped before its server and the server before its files. The request helpers go through
 * call(), which adds the application headers, and report an unexpected status as a test failure.
 * The metrics helpers use a separate connection to the metrics port.
 */
#include "ServerFixture.h"

#include "tests/support/OpenAccessRules.h"

#include <chrono>
#include <random>
#include <sstream>
#include <thread>

const std::string ServerFixture::applicationId = "QuilloraTestApplication0123456789abcdefg";
const std::string ServerFixture::clientKey = "QuilloraTestClientKey0123456789abcdefghi";

void ServerFixture::SetUp()
{
    std::random_device random;
    // Two random numbers in the name keep test processes that run at the same time out of each
    // other's folders.
    folder = std::filesystem::temp_directory_path() /
             ("quillora-server-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder);
    config_.databasePath = folder / "store.db";
    config_.applicationId = applicationId;
    config_.clientKey = clientKey;
    config_.logRequests = false;
    // 65536 bytes for a file and 16384 for a body: small enough for a test to exceed with little
    // data.
    config_.maxFileBytes = 64 * 1024;
    config_.maxBodyBytes = 16 * 1024;
    // The mechanics of the store are tested on records of any shape; the classroom's rules
    // have their own tests, which set them.
    config_.accessRules = std::make_shared<OpenAccessRules>();
    startServer();
}

void ServerFixture::TearDown()
{
    client.reset();
    server.reset();
    std::error_code ignored;
    // The error code overload does not throw when something cannot be removed, so a leftover
    // folder does not fail the test.
    std::filesystem::remove_all(folder, ignored);
}

void ServerFixture::startServer()
{
    client.reset();
    // The clock belongs to the fixture, so the time a test has advanced it to survives a restart.
    server = std::make_unique<quillora::server::Server>(config_, clock);
    server->start();
    // The port is asked for after start() and may differ after a restart, so tests should read it
    // again rather than keep it.
    client = std::make_unique<HttpTestClient>(server->port());
}

void ServerFixture::restartServer()
{
    client.reset();
    // Needs a server that exists: a test that has reset it calls startServer() instead. The old
    // server is destroyed before the new one opens the same database.
    server->stop();
    server.reset();
    startServer();
}

HttpTestClient::Response ServerFixture::call(const std::string& method, const std::string& target,
                                             const nlohmann::json& body, const std::string& token)
{
    std::map<std::string, std::string> headers{{"X-Quillora-Application-Id", applicationId},
                                               {"X-Quillora-Client-Key", clientKey}};
    if (!token.empty()) {
        headers["X-Quillora-Session-Token"] = token;
    }
    // A null body sends nothing at all, whereas an empty object is sent as "{}".
    return client->request(method, target, body.is_null() ? "" : body.dump(), headers);
}

ServerFixture::Account ServerFixture::signUp(const std::string& username,
                                             const nlohmann::json& data)
{
    const auto response = call("POST", "/v1/users",
                               {{"username", username}, {"password", "secret1"}, {"data", data}});
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the
    // response body in the message tells why the call failed.
    EXPECT_EQ(response.status, 201u) << response.body;
    const auto json = response.json();
    return {json["user"]["objectId"].get<std::string>(), json["sessionToken"].get<std::string>()};
}

std::string ServerFixture::create(const Account& as, const std::string& kind,
                                  const nlohmann::json& data)
{
    const auto response = call("POST", "/v1/records/" + kind, {{"data", data}}, as.token);
    EXPECT_EQ(response.status, 201u) << response.body;
    return response.json()["record"]["objectId"].get<std::string>();
}

nlohmann::json ServerFixture::query(const Account& as, const nlohmann::json& query)
{
    const auto response = call("POST", "/v1/query", query, as.token);
    EXPECT_EQ(response.status, 200u) << response.body;
    return response.json();
}

nlohmann::json ServerFixture::ref(const std::string& kind, const std::string& id)
{
    return {{"type", "ref"}, {"kind", kind}, {"id", id}};
}

// Extra members are allowed in objects but extra elements are not in arrays: {"a":1} is contained
// in {"a":1,"b":2}, but [1] is not contained in [1,2]. Array order counts.
bool containsJson(const nlohmann::json& actual, const nlohmann::json& expected)
{
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) {
            return false;
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (!containsJson(actual[i], expected[i])) {
                return false;
            }
        }
        return true;
    }
    if (!expected.is_object()) {
        return actual == expected;
    }
    if (!actual.is_object()) {
        return false;
    }
    // contains() comes first because reading a missing key of a const object is not allowed. An
    // expected null therefore needs the key to be present.
    for (const auto& [key, value] : expected.items()) {
        if (!actual.contains(key) || !containsJson(actual[key], value)) {
            return false;
        }
    }
    return true;
}

std::optional<double> ServerFixture::figure(const std::string& series)
{
    const auto answer = HttpTestClient(server->metricsPort()).request("GET", "/metrics");
    EXPECT_EQ(answer.status, 200u) << answer.body;
    std::istringstream lines(answer.body);
    for (std::string line; std::getline(lines, line);) {
        // The added space stops a name from matching a longer one: "jobs" finds "jobs 12" and
        // gives 12, but passes over "jobs_total 3".
        if (line.rfind(series + " ", 0) == 0) {
            return std::stod(line.substr(series.size() + 1));
        }
    }
    return std::nullopt;
}

bool ServerFixture::figureBecomes(const std::string& series,
                                  const std::function<bool(double)>& holds)
{
    for (int i = 0; i < 1000; ++i) {
        // A series that is not there yet counts as one more failed try. An answer other than 200
        // fails the test inside figure(), even if a later try succeeds.
        if (const auto value = figure(series); value && holds(*value)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
