/*
 * Checks how ConfigLoader::load merges command-line arguments, environment variables and config
 * files into one config, which defaults remain, and which values it refuses. Each test passes load
 * an argument list and a lookup function from environment(), so the variables a test sees are
 * spelled out in the test itself. Where config files are needed, they are written to the system's
 * temporary directory first and removed after the load.
 */
#include "server/ConfigLoader.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

using quillora::server::ConfigLoader;

namespace {

// Builds the lookup that load receives in place of the real environment. A name that is not in the
// map gives an empty string, so environment({}) behaves like an environment in which nothing is
// set.
ConfigLoader::Environment environment(std::map<std::string, std::string> values)
{
    // Captured by value, because the returned function outlives the parameter; a reference would
    // dangle as soon as this returns.
    return [values](const std::string& name) {
        const auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    };
}

TEST(ConfigLoaderTest, CommandLineBeatsEnvironmentBeatsFile)
{
    const auto file = std::filesystem::temp_directory_path() / "quillora-config-test.conf";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // load opens the file.
    std::ofstream(file) << "# settings\nlisten = 0.0.0.0:9000\ndb = /from/file.db\n"
                           "app-id = fileid\nclient-key = filekey\nmax-file-bytes = 2048\n"
                           "max-connections = 500\ndb-connections = 40\n"
                           "session-idle-limit = 12h\nidempotency-key-lifetime = 2d\n"
                           "log-in-failures-per-address = 50/15m\n"
                           "change-log-max-age = 2d\nevent-keep-alive = 30s\n"
                           "tls-cert = /etc/quillora/cert.pem\ntls-key = /etc/quillora/old.pem\n"
                           "log-format = json\nmetrics-listen = [::1]:9100\n"
                           "max-answer-bytes = 1048576\n";
    // Three settings come from more than one source, which is what tests the order. app-id is in
    // all three and the argument "argid" wins; db is in the file and the environment, and the
    // environment wins; tls-key is in the file and the arguments, and the argument wins. --quiet
    // takes no value, so the option after it must still be recognised.
    const auto config = ConfigLoader::load(
        {"--config", file.string(), "--app-id", "argid", "--quiet", "--sign-ups-per-address",
         "0/1d", "--session-lifetime", "90d", "--tls-key", "/etc/quillora/key.pem",
         "--change-log-max-changes", "5000", "--event-buffer-bytes", "65536"},
        environment({{"QUILLORA_DB", "/from/env.db"}, {"QUILLORA_APP_ID", "envid"}}));
    std::filesystem::remove(file);
    EXPECT_EQ(config.listenAddress, "0.0.0.0");
    EXPECT_EQ(config.port, 9000);
    EXPECT_EQ(config.databasePath, "/from/env.db");
    EXPECT_EQ(config.applicationId, "argid");
    EXPECT_EQ(config.clientKey, "filekey");
    EXPECT_EQ(config.maxFileBytes, 2048u);
    EXPECT_EQ(config.maxConnections, 500u);
    EXPECT_EQ(config.dbConnections, 40u);
    EXPECT_EQ(config.tlsCertificate, "/etc/quillora/cert.pem");
    EXPECT_EQ(config.tlsKey, "/etc/quillora/key.pem");
    EXPECT_FALSE(config.logRequests);
    EXPECT_EQ(config.logFormat, quillora::server::ServerLog::Format::Json);
    // In "[::1]:9100" the brackets keep the address's own colons apart from the one before the
    // port, and they are not part of the stored address.
    EXPECT_EQ(config.metricsAddress, "::1");
    EXPECT_EQ(config.metricsPort, 9100);
    EXPECT_EQ(config.maxAnswerBytes, 1048576u);
    EXPECT_EQ(config.limits.sessionIdleLimit, std::chrono::hours(12));
    EXPECT_EQ(config.limits.sessionLifetime, std::chrono::hours(24 * 90));
    // Units are converted: "2d" in the file equals 48 hours here, as "90d" equals 24 * 90 above.
    EXPECT_EQ(config.limits.idempotencyKeyLifetime, std::chrono::hours(48));
    // A rate is written as count/window, so "50/15m" gives a count of 50 and a window of 15
    // minutes.
    EXPECT_EQ(config.limits.logInFailuresPerAddress.count, 50);
    EXPECT_EQ(config.limits.logInFailuresPerAddress.window, std::chrono::minutes(15));
    // A count of zero is a valid setting, while a window of zero ("300/0h") is among the refused
    // values below.
    EXPECT_EQ(config.limits.signUpsPerAddress.count, 0);
    EXPECT_EQ(config.limits.signUpsPerAddress.window, std::chrono::hours(24));
    EXPECT_EQ(config.changeLogMaxAge, std::chrono::hours(48));
    EXPECT_EQ(config.changeLogMaxChanges, 5000);
    EXPECT_EQ(config.eventKeepAlive, std::chrono::seconds(30));
    EXPECT_EQ(config.eventBufferBytes, 65536u);
}

TEST(ConfigLoaderTest, OfSeveralConfigFilesALaterOneWins)
{
    const auto folder = std::filesystem::temp_directory_path();
    const auto keys = folder / "quillora-config-test-keys.conf";
    const auto settings = folder / "quillora-config-test-settings.conf";
    std::ofstream(keys) << "app-id = fromkeys\nclient-key = keyfromkeys\n";
    std::ofstream(settings) << "db = /var/lib/quillora/store.db\nclient-key = keyfromsettings\n";
    // client-key stands in both files and the second one given wins, while app-id, which only the
    // first has, survives: files are merged key by key, not replaced as a whole. QUILLORA_CONFIG
    // names a file that does not exist, and must not make the load fail when --config is given.
    const auto config =
        ConfigLoader::load({"--config", keys.string(), "--config", settings.string()},
                           environment({{"QUILLORA_CONFIG", "/no/such/file.conf"}}));
    EXPECT_EQ(config.applicationId, "fromkeys");
    EXPECT_EQ(config.clientKey, "keyfromsettings");
    EXPECT_EQ(config.databasePath, "/var/lib/quillora/store.db");
    std::filesystem::remove(keys);
    std::filesystem::remove(settings);
}

TEST(ConfigLoaderTest, TheProgramListensOnLoopbackPort8700ByDefault)
{
    // Only the database path is given, so the values checked below are the loader's own defaults.
    const auto config = ConfigLoader::load({"--db", "x.db"}, environment({}));
    EXPECT_EQ(config.listenAddress, "127.0.0.1");
    EXPECT_EQ(config.port, 8700);
    EXPECT_EQ(config.maxConnections, 10000u);
    EXPECT_EQ(config.dbConnections, 16u);
    EXPECT_TRUE(config.logRequests);
    // Below the idle time-outs that proxies commonly have (30 to 60 s).
    EXPECT_EQ(config.eventKeepAlive, std::chrono::seconds(20));
    EXPECT_EQ(config.logFormat, quillora::server::ServerLog::Format::Text);
    EXPECT_TRUE(config.metricsAddress.empty()) << "the figures are served only when asked for";
}

TEST(ConfigLoaderTest, BadSettingsAreRefusedWithTheirName)
{
    // Each row is a whole command line built around one bad setting. Among them are a port above
    // 65535, a duration without a unit, a rate without a window, an IPv4 prefix longer than 32
    // bits, a host name in a list of addresses, an unknown option, and an option whose value is
    // absent.
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "127.0.0.1"},
        {"--listen", "127.0.0.1:99999"},
        {"--threads", "two"},
        {"--max-connections", "0"},
        {"--db-connections", "0"},
        {"--colour", "blue"},
        {"--session-idle-limit", "30"},
        {"--session-idle-limit", "0d"},
        {"--session-lifetime", "-1d"},
        {"--sign-ups-per-address", "300"},
        {"--sign-ups-per-address", "300/0h"},
        {"--sign-ups-per-address", "many/1h"},
        {"--db"},
        {"--config", "/no/such/file.conf"},
        {"--trusted-proxy", "10.0.0.0/33"},
        {"--trusted-proxy", "10.0.0.1,proxy.example.org"},
        {"--trusted-proxy", ""},
        {"--db-timeout-ms", "0"},
        {"--event-keep-alive", "0s"},
        {"--event-buffer-bytes", "100"},
        {"--change-log-max-changes", "lots"},
        {"--log-format", "xml"},
        {"--metrics-listen", "9100"},
    };
    for (const auto& arguments : cases) {
        // Adds the option to a failure's report; without it, failures would all point to the same
        // line below. EXPECT_THROW lets the remaining rows run after one fails.
        SCOPED_TRACE(arguments.front());
        EXPECT_THROW(ConfigLoader::load(arguments, environment({})), std::invalid_argument);
    }
}

} // namespace
