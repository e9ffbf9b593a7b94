#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace quillora::server {
class Server;
}

// The object store run inside the app when no hosted store is configured: the
// real server on a loopback port over a SQLite file in the data folder, so the
// app always speaks the real protocol. Its identifier and key are made once and
// kept in the data folder in a file only the user can read. With one user it needs few
// threads: one for HTTP and two for storage.
class EmbeddedStore
{
public:
    explicit EmbeddedStore(QString dataFolder);
    ~EmbeddedStore();
    EmbeddedStore(const EmbeddedStore&) = delete;
    EmbeddedStore& operator=(const EmbeddedStore&) = delete;

    // Creates what is missing and starts serving; false with a reason on failure.
    bool start(QString* error);
    // Creates what is missing (the folder, the identity); false with a reason on failure.
    bool prepare(QString* error);
    // Starts serving, once prepared, on a thread of its own, so that the window shows and
    // answers meanwhile; `started` runs on `context`'s thread with an empty text once the
    // store serves, or with the reason it could not start. Whoever owns `context` stops the
    // store before `context` goes.
    void startInBackground(QObject* context, std::function<void(QString error)> started);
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
    // Starts the server; the reason it could not, or an empty text.
    QString serve();

    QString folder;
    QString applicationIdentifier;
    QString key;
    std::unique_ptr<quillora::server::Server> server;
    std::thread starter;
};
