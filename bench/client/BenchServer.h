#pragma once

#include "DelayProxy.h"
#include "server/http/Server.h"
#include "tests/support/FixtureRules.h"

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>

// The store of an app-side benchmark: quillora-server in this process on a fresh SQLite
// file, under the classroom's rules, reached directly to set the sample up and through a
// DelayProxy to measure the screens.
class BenchServer
{
public:
    explicit BenchServer(std::chrono::milliseconds delay);
    ~BenchServer();
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // Points the app's store, with an empty client cache, straight at the server or at it
    // through the delay.
    void connectDirect();
    void connectDelayed();
    // Runs `make` with the rules lifted and gives back what it made: the sample is stored as
    // other people's phones would have left it, and the screens are measured under the rules.
    template <typename Make> auto setUp(Make make)
    {
        const FixtureRules::Lifted lifted(*rules_);
        return make();
    }

private:
    void connect(std::uint16_t port);

    QTemporaryDir folder_;
    std::shared_ptr<FixtureRules> rules_ = std::make_shared<FixtureRules>();
    std::optional<quillora::server::Server> server_;
    std::optional<DelayProxy> proxy_;
};
