#pragma once

#include "HttpTestClient.h"
#include "ManualClock.h"
#include "server/ServerConfig.h"
#include "server/http/Server.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// A real server on loopback over a fresh SQLite file for each test, with a client that
// sends the application headers, and helpers that read as the calls they make.
class ServerFixture : public ::testing::Test
{
public:
    struct Account
    {
        std::string id;
        std::string token;
    };

    static const std::string applicationId;
    static const std::string clientKey;

protected:
    void SetUp() override;
    void TearDown() override;

    // Stops the server and starts a new one over the same database.
    void restartServer();
    // For tests that need other limits; call before startServer().
    quillora::server::ServerConfig& config() { return config_; }
    void startServer();

    // A call with the application headers and, when given, a session token.
    HttpTestClient::Response call(const std::string& method, const std::string& target,
                                  const nlohmann::json& body = nullptr,
                                  const std::string& token = {});
    Account signUp(const std::string& username,
                   const nlohmann::json& data = nlohmann::json::object());
    // Creates a record and returns its objectId; fails the test on an error.
    std::string create(const Account& as, const std::string& kind, const nlohmann::json& data);
    nlohmann::json query(const Account& as, const nlohmann::json& query);

    static nlohmann::json ref(const std::string& kind, const std::string& id);

    // The value of one sample ("name{labels}") of GET /metrics, for a server started with
    // a metricsAddress; none when it is not there.
    std::optional<double> figure(const std::string& series);
    // Polls figure(series) until `holds` is true of it, for figures that other threads
    // move; false after 10 s.
    bool figureBecomes(const std::string& series, const std::function<bool(double)>& holds);

    // The time the server measures sessions and limits by; it moves only when told.
    ManualClock clock;
    std::filesystem::path folder;
    std::unique_ptr<quillora::server::Server> server;
    std::unique_ptr<HttpTestClient> client;

private:
    quillora::server::ServerConfig config_;
};

// True when every member of `expected` is in `actual` with an equal value, recursively
// for objects; arrays must have as many elements, each containing the expected one.
bool containsJson(const nlohmann::json& actual, const nlohmann::json& expected);
