/*
 * Runs the server and the delaying proxy on loopback and aims the app's single shared store at one
 * of them, so that switching between direct and delayed access only means configuring that store
 * again with another port.
 */
#include "BenchServer.h"

#include "BenchStore.h"
#include "model/ObjectStore.h"

#include <QUrl>

BenchServer::BenchServer(std::chrono::milliseconds delay)
{
    quillora::server::ServerConfig config;
    config.databasePath = (folder_.path() + QStringLiteral("/bench.db")).toStdString();
    config.applicationId = BenchStore::applicationId.toStdString();
    config.clientKey = BenchStore::clientKey.toStdString();
    config.logRequests = false;
    // The same rules object that setUp lifts, so lifting them there reaches the server already
    // running.
    config.accessRules = rules_;
    server_.emplace(config);
    server_->start();
    proxy_.emplace("127.0.0.1", server_->port(), delay);
    connectDirect();
}

BenchServer::~BenchServer()
{
    // Takes things down in the reverse of the constructor's order: client, proxy, server.
    ObjectStore::shared().resetForTesting();
    proxy_.reset();
    server_->stop();
}

void BenchServer::connectDirect()
{
    connect(server_->port());
}

void BenchServer::connectDelayed()
{
    connect(proxy_->port());
}

void BenchServer::connect(std::uint16_t port)
{
    ObjectStore::shared().configure(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)),
                                    BenchStore::applicationId, BenchStore::clientKey,
                                    folder_.path() + QStringLiteral("/client"));
    ObjectStore::shared().enableLocalCaching();
}
