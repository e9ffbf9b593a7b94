#pragma once

#include <QString>
#include <QUrl>
#include <memory>

namespace quillora::server {
class Server;
}

// The object store run inside the app when no hosted store is configured: the
// real server on a loopback port over a SQLite file in the data folder, so the
// app always speaks the real protocol. Its identifier and key are made once and
// kept in the data folder in a file only the user can read.
class EmbeddedStore
{
public:
    explicit EmbeddedStore(QString dataFolder);
    ~EmbeddedStore();
    EmbeddedStore(const EmbeddedStore&) = delete;
    EmbeddedStore& operator=(const EmbeddedStore&) = delete;

    // Creates what is missing and starts serving; false with a reason on failure.
    bool start(QString* error);
    void stop();

    QUrl url() const;
    QString applicationId() const { return applicationIdentifier; }
    QString clientKey() const { return key; }
    QString identityPath() const;
    QString databasePath() const;

private:
    bool prepareFolder(QString* error) const;
    bool loadOrCreateIdentity(QString* error);
    bool readIdentity(QString* error);
    bool writeNewIdentity(QString* error);

    QString folder;
    QString applicationIdentifier;
    QString key;
    std::unique_ptr<quillora::server::Server> server;
};
