/*
 * Runs a store server inside the test process and drives it through the one shared client. The
 * constructor starts the server, then points the client at its port; the destructor detaches the
 * client before the server goes. Each call that talks to the store follows one path: it hands the
 * client a completion that fills a shared outcome, spins the event loop until the outcome is
 * there, and passes the error to the caller or to the test. Server and helpers hold the same rules
 * object, so lifting the rules here takes effect in the server at once.
 */
#include "TestServer.h"

#include "TestCertificate.h"
#include "model/TransportSecurity.h"
#include "server/ServerConfig.h"
#include "server/http/Server.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>

namespace {

QString randomName(int length)
{
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString name;
    for (int i = 0; i < length; ++i) {
        // bounded() excludes its upper limit, so with 62 letters the index runs from 0 to 61.
        name += letters.at(int(QRandomGenerator::global()->bounded(letters.size())));
    }
    return name;
}

// Waits for a completion that records its outcome; fails the test on a store that never
// answers.
// The outcome is shared with the completion, which may still come after a failed wait.
template <typename T> using Outcome = std::shared_ptr<std::optional<T>>;

// Runs the Qt event loop while it waits, which lets the completion arrive on this thread. On a
// time-out it records a failure without ending the test and returns a default-constructed T, so
// callers go on with an empty value.
template <typename T> T waitFor(const Outcome<T>& outcome, const char* what)
{
    if (!QTest::qWaitFor([&] { return outcome->has_value(); }, TestServer::waitMs)) {
        ADD_FAILURE() << what << ": the store did not answer";
        return T{};
    }
    return **outcome;
}

// With an error pointer the result is written on success too, so a variable used for several calls
// does not keep an earlier failure.
void report(const StoreError& failure, StoreError* error, const char* what)
{
    if (error) {
        *error = failure;
    } else if (failure) {
        ADD_FAILURE() << what << ": " << failure.message().toStdString();
    }
}

} // namespace

TestServer::TestServer(Rules chosen, Transport serving)
    : transport(serving), appId(randomName(40)), key(randomName(40)),
      rules(std::make_shared<FixtureRules>())
{
    // Held as a member, the lift lasts as long as this object. It is declared after rules and is
    // therefore destroyed before them.
    if (chosen == Rules::Open) {
        liftedForGood = std::make_unique<FixtureRules::Lifted>(*rules);
    }
    quillora::server::ServerConfig config;
    config.databasePath = databaseFile().toStdString();
    config.applicationId = appId.toStdString();
    config.clientKey = key.toStdString();
    config.logRequests = false;
    config.accessRules = rules;
    TransportSecurity security;
    if (transport == Transport::Https) {
        // Only the paths end with this scope; the PEM files stay in the temporary folder, where
        // the server and certificateFile() find them.
        const TestCertificate certificate(folder.path().toStdString());
        config.tlsCertificate = certificate.certificate;
        config.tlsKey = certificate.key;
        QString error;
        EXPECT_TRUE(
            TransportSecurity::readCaFile(certificateFile(), &security.extraCaCertificates, &error))
            << error.toStdString();
    }
    server = std::make_unique<quillora::server::Server>(config);
    // Must come before restartClient(): the port is ephemeral, and url() asks the server for it.
    server->start();
    // A test that shortens the blocking time-out does not shorten it for the next one.
    ObjectStore::shared().setTimeout(std::chrono::milliseconds(waitMs));
    // Set for plain HTTP as well, where the empty settings replace a certificate that an earlier
    // test made the client trust.
    ObjectStore::shared().setTransportSecurity(security);
    restartClient();
}

TestServer::~TestServer()
{
    // No call of this test may reach the next test's server, or outlive this one.
    ObjectStore::shared().resetForTesting();
    server->stop();
}

QUrl TestServer::url() const
{
    const char* scheme = transport == Transport::Https ? "https" : "http";
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server->port()));
}

QString TestServer::certificateFile() const
{
    return QDir(folder.path()).filePath(QStringLiteral("certificate.pem"));
}

QString TestServer::databaseFile() const
{
    return QDir(folder.path()).filePath(QStringLiteral("store.db"));
}

QString TestServer::dataFolder() const
{
    return QDir(folder.path()).filePath(QStringLiteral("client"));
}

void TestServer::stop()
{
    // The destructor stops the server again after this, so the server's stop() has to bear a
    // second call.
    server->stop();
}

void TestServer::restartClient()
{
    // The same id, key and data folder are used each time, so a session token kept in that folder
    // is found again.
    ObjectStore::shared().configure(url(), appId, key, dataFolder());
    ObjectStore::shared().enableLocalCaching();
}

Record TestServer::signUp(const QString& username, const QString& password, const QVariantMap& keys)
{
    auto outcome = std::make_shared<std::optional<StoreError>>();
    ObjectStore::shared().signUpUser(username, password, keys,
                                     [outcome](bool, StoreError error) { *outcome = error; });
    report(waitFor(outcome, "sign-up"), nullptr, "sign-up");
    // The completion keeps only the error, so the user is read from the client's session after the
    // wait.
    return ObjectStore::shared().sessionUser();
}

Record TestServer::logIn(const QString& username, const QString& password)
{
    auto outcome = std::make_shared<std::optional<std::pair<Record, StoreError>>>();
    ObjectStore::shared().logInUser(username, password, [outcome](Record user, StoreError error) {
        *outcome = std::pair(user, error);
    });
    const auto [user, error] = waitFor(outcome, "log-in");
    report(error, nullptr, "log-in");
    return user;
}

void TestServer::logOut()
{
    ObjectStore::shared().logOutUser();
}

Record TestServer::makeRecord(const QString& kind, const QVariantMap& keys)
{
    Record record(kind);
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        // A key that is refused fails the test but does not end the loop; the record is still
        // saved with the other keys.
        EXPECT_TRUE(record.set(it.key(), *it)) << "key " << it.key().toStdString();
    }
    save(record);
    return record;
}

bool TestServer::save(const Record& record, StoreError* error)
{
    // Lifted before the request goes out and until the function returns, as the server checks the
    // request during the wait. Sign-up and log-in do not lift the rules.
    const FixtureRules::Lifted lifted(*rules);
    auto outcome = std::make_shared<std::optional<StoreError>>();
    ObjectStore::shared().saveRecord(record, [outcome](bool, StoreError e) { *outcome = e; });
    const StoreError failure = waitFor(outcome, "save");
    report(failure, error, "save");
    return !failure;
}

bool TestServer::remove(const Record& record, StoreError* error)
{
    const FixtureRules::Lifted lifted(*rules);
    auto outcome = std::make_shared<std::optional<StoreError>>();
    ObjectStore::shared().deleteRecord(record, [outcome](bool, StoreError e) { *outcome = e; });
    const StoreError failure = waitFor(outcome, "delete");
    report(failure, error, "delete");
    return !failure;
}

QList<Record> TestServer::findAll(const Query& query, StoreError* error)
{
    const FixtureRules::Lifted lifted(*rules);
    auto outcome = std::make_shared<std::optional<std::pair<QList<Record>, StoreError>>>();
    ObjectStore::shared().findAll(query, [outcome](QList<Record> records, StoreError e) {
        *outcome = std::pair(records, e);
    });
    const auto [records, failure] = waitFor(outcome, "query");
    report(failure, error, "query");
    return records;
}

Record TestServer::reload(const Record& record, StoreError* error)
{
    const FixtureRules::Lifted lifted(*rules);
    auto outcome = std::make_shared<std::optional<std::pair<Record, StoreError>>>();
    ObjectStore::shared().reloadRecord(
        record, [outcome](Record loaded, StoreError e) { *outcome = std::pair(loaded, e); });
    const auto [loaded, failure] = waitFor(outcome, "reload");
    report(failure, error, "reload");
    return loaded;
}
