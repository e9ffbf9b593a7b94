#pragma once

#include "FixtureRules.h"
#include "QtPrinters.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Record.h"
#include "model/StoreError.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>
#include <memory>

namespace quillora::server {
class Server;
}

// A real store for one test: quillora::server::Server on 127.0.0.1 with an ephemeral port,
// over a SQLite file in a temporary folder, and ObjectStore::shared() configured for it
// with a fresh client state (empty cache, no session, a blocking time-out of waitMs). Helpers wait
// for the store and fail the test on an error, so a test reads as the steps it takes.
// The store serves the classroom's access rules to everything the screens do; the helpers
// that make, save, find and reload records lift them while they wait, as they set up or
// inspect what other people's phones would have stored.
class TestServer
{
public:
    // Under the classroom's rules, or none at all for tests of the client's mechanics on
    // records of any shape.
    enum class Rules
    {
        Classroom,
        Open
    };

    enum class Transport
    {
        Http,
        // HTTPS with a certificate made for the test, which the client is set to trust.
        Https
    };

    explicit TestServer(Rules rules = Rules::Classroom, Transport transport = Transport::Http);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    QUrl url() const;
    // The server's certificate (PEM), for Transport::Https.
    QString certificateFile() const;
    QString applicationId() const { return appId; }
    QString clientKey() const { return key; }
    // The client's data folder (where the session token is kept).
    QString dataFolder() const;
    // The store's SQLite file, for a test that holds the store's writes up behind its back.
    QString databaseFile() const;

    // Configures the shared store anew over the same data folder: the app starting again.
    void restartClient();
    // Stops the server for good: every later call fails as with a store that cannot be
    // reached, and the client keeps its session and cache.
    void stop();

    // Signs up (the new user becomes the session user) and returns the user.
    Record signUp(const QString& username, const QString& password, const QVariantMap& keys = {});
    // Logs in, switching the session user, and returns the user.
    Record logIn(const QString& username, const QString& password);
    void logOut();

    // A new record of that kind with those keys, saved (with whatever it refers to).
    Record makeRecord(const QString& kind, const QVariantMap& keys);
    // Waits for the store; the error is returned through error, or fails the test when
    // error is null.
    bool save(const Record& record, StoreError* error = nullptr);
    bool remove(const Record& record, StoreError* error = nullptr);
    QList<Record> findAll(const Query& query, StoreError* error = nullptr);
    Record reload(const Record& record, StoreError* error = nullptr);

    // How long the helpers wait for the store.
    static constexpr int waitMs = 10000;

private:
    QTemporaryDir folder;
    Transport transport;
    QString appId;
    QString key;
    std::shared_ptr<FixtureRules> rules;
    std::unique_ptr<FixtureRules::Lifted> liftedForGood;
    std::unique_ptr<quillora::server::Server> server;
};
