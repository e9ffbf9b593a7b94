// The in-process start/stop interface that the app and every client test rely on.
#include "HttpTestClient.h"
#include "server/http/Server.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>

using quillora::server::Server;
using quillora::server::ServerConfig;

namespace {

// Server objects are started directly over a temporary folder, without the shared fixture. SetUp()
// prepares settings that work: one test takes them through start, a request and two stops, while
// the other spoils one setting at a time and expects start() to throw a std::runtime_error that
// names the problem.
class ServerLifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("quillora-lifecycle-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(folder);
        config.databasePath = folder / "store.db";
        // Both values are 40 characters long. The bad client key below keeps that length, 39
        // letters and a dash, so the dash alone is what gets refused.
        config.applicationId = std::string(40, 'A');
        config.clientKey = std::string(20, 'k') + std::string(20, '7');
        config.logRequests = false;
    }
    // The servers are locals of the test bodies, so they are destroyed before their database files
    // are removed here.
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    ServerConfig config;
};

TEST_F(ServerLifecycleTest, StartsOnAnEphemeralPortAndStopsIdempotently)
{
    Server server(config);
    // The port reads 0 until start() has bound one.
    EXPECT_EQ(server.port(), 0);
    server.start();
    ASSERT_NE(server.port(), 0);
    {
        HttpTestClient client(server.port());
        const auto health = client.request("GET", "/health");
        EXPECT_EQ(health.status, 200u);
        EXPECT_EQ(health.json()["status"], "ok");
    }
    server.stop();
    server.stop();
    EXPECT_TRUE(std::filesystem::exists(config.databasePath));
}

TEST_F(ServerLifecycleTest, BadSettingsFailToStartWithAClearMessage)
{
    // Stays running through the whole loop, so that its port is taken when the "port in use" case
    // asks for it.
    Server holder(config);
    holder.start();
    struct Case
    {
        const char* name;
        std::function<void(ServerConfig&)> change;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"short application id", [](auto& c) { c.applicationId = "abc"; },
         "application identifier"},
        {"client key with a dash", [](auto& c) { c.clientKey = std::string(39, 'k') + "-"; },
         "client key"},
        {"no database", [](auto& c) { c.databasePath.clear(); }, "database"},
        {"database in a missing folder",
         [&](auto& c) { c.databasePath = folder / "missing" / "store.db"; }, "cannot open"},
        {"PostgreSQL that does not answer",
         [&](auto& c) { c.databasePath = "postgresql:///store?host=" + folder.string(); },
         "cannot connect to PostgreSQL"},
        {"port in use", [&](auto& c) { c.port = holder.port(); }, "cannot listen"},
        {"not an address", [](auto& c) { c.listenAddress = "localhost:80"; }, "not an IP address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerConfig bad = config;
        // Set before the change is applied: the database cases can still override it, and the
        // others do not share the holder's file.
        bad.databasePath = folder / "other.db";
        c.change(bad);
        // Built outside the try block, so the expected error has to come from start(); one thrown
        // by the constructor would end the test.
        Server server(bad);
        try {
            server.start();
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
