#include "app/EmbeddedStore.h"

#include "app/LaunchSettings.h"
#include "server/ServerConfig.h"
#include "server/http/Server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRandomGenerator>
#include <exception>

namespace {

constexpr int credentialLength = 40;
// Read and write for the owner, mode 0600 on Unix. The folder gets ExeOwner on top (0700), because
// a directory can't be entered without it.
const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

QString randomCredential()
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    // The operating system's generator is used because the key is a secret and must not be
    // predictable. With 62 characters in the alphabet, bounded() gives an index from 0 to 61, so
    // at() stays in range.
    auto* generator = QRandomGenerator::system();
    QString result;
    for (int i = 0; i < credentialLength; ++i) {
        result.append(alphabet.at(generator->bounded(static_cast<quint32>(alphabet.size()))));
    }
    return result;
}

} // namespace

EmbeddedStore::EmbeddedStore(QString dataFolder) : folder(std::move(dataFolder)) {}

EmbeddedStore::~EmbeddedStore()
{
    stop();
}

bool EmbeddedStore::start(QString* error)
{
    if (!prepare(error)) {
        return false;
    }
    *error = serve();
    return error->isEmpty();
}

bool EmbeddedStore::prepare(QString* error)
{
    return prepareFolder(error) && loadOrCreateIdentity(error);
}

void EmbeddedStore::startInBackground(QObject* context, std::function<void(QString error)> started)
{
    stop();
    starter = std::thread([this, context, started] {
        const QString error = serve();
        // Dropped by Qt if the context has gone by the time it would run.
        QMetaObject::invokeMethod(
            context, [started, error] { started(error); }, Qt::QueuedConnection);
    });
}

QString EmbeddedStore::serve()
{
    quillora::server::ServerConfig config;
    config.listenAddress = "127.0.0.1";
    config.port = 0;
    config.databasePath = QFile::encodeName(databasePath()).toStdString();
    config.applicationId = applicationIdentifier.toStdString();
    config.clientKey = key.toStdString();
    config.logRequests = false;
    config.threads = 1;
    config.storageThreads = 2;
    try {
        auto started = std::make_unique<quillora::server::Server>(config);
        started->start();
        server = std::move(started);
    } catch (const std::exception& failure) {
        return QString("The embedded store could not start: %1").arg(failure.what());
    }
    return {};
}

void EmbeddedStore::stop()
{
    if (starter.joinable()) {
        starter.join();
    }
    if (server) {
        server->stop();
        server.reset();
    }
}

QUrl EmbeddedStore::url() const
{
    QUrl result;
    result.setScheme("http");
    result.setHost("127.0.0.1");
    result.setPort(server ? server->port() : 0);
    return result;
}

QString EmbeddedStore::identityPath() const
{
    return QDir(folder).filePath("store-identity");
}

QString EmbeddedStore::databasePath() const
{
    return QDir(folder).filePath("quillora.db");
}

bool EmbeddedStore::prepareFolder(QString* error) const
{
    // Must be asked before mkpath(), which also succeeds for a folder that is already there. A
    // folder the user made earlier keeps its own mode.
    const bool existed = QFileInfo::exists(folder);
    if (!QDir().mkpath(folder)) {
        *error = QString("The data folder %1 could not be created.").arg(folder);
        return false;
    }
    if (!existed) {
        // The folder holds the database and the session token: the user's alone.
        QFile::setPermissions(folder, ownerOnly | QFile::ExeOwner);
    }
    return true;
}

bool EmbeddedStore::loadOrCreateIdentity(QString* error)
{
    return QFileInfo::exists(identityPath()) ? readIdentity(error) : writeNewIdentity(error);
}

bool EmbeddedStore::readIdentity(QString* error)
{
    QFile file(identityPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QString("%1 could not be read.").arg(identityPath());
        return false;
    }
    // Someone may have loosened the mode since; the key is a secret of this user.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (file.permissions() & others) {
        file.setPermissions(ownerOnly);
    }
    const auto lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    for (const auto& line : lines) {
        // Takes everything after the first '=' and trims it, so "clientKey= abc " gives "abc".
        // Lines with other names are ignored, and of two lines with the same name the later one
        // counts.
        const auto value = line.section('=', 1).trimmed();
        if (line.startsWith("applicationId=")) {
            applicationIdentifier = value;
        } else if (line.startsWith("clientKey=")) {
            key = value;
        }
    }
    if (!LaunchSettings::isValidCredential(applicationIdentifier) ||
        !LaunchSettings::isValidCredential(key)) {
        // Not replaced silently: the file is the user's, and a fresh identity
        // would hide whatever changed it.
        *error = QString("%1 does not hold an applicationId and a clientKey of 40 letters and "
                         "digits; remove it to have new ones made.")
                     .arg(identityPath());
        return false;
    }
    return true;
}

bool EmbeddedStore::writeNewIdentity(QString* error)
{
    applicationIdentifier = randomCredential();
    key = randomCredential();
    QFile file(identityPath());
    // Created with the owner-only mode, so the key is never readable by others.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text, ownerOnly)) {
        *error = QString("%1 could not be created.").arg(identityPath());
        return false;
    }
    // The names before '=' are the prefixes readIdentity() looks for, so the two must change
    // together.
    const auto content =
        QString("applicationId=%1\nclientKey=%2\n").arg(applicationIdentifier, key);
    const auto bytes = content.toUtf8();
    // write() may only fill a buffer, so a full disk can show up as late as flush(). Both have to
    // succeed before the identity counts as stored.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = QString("%1 could not be written.").arg(identityPath());
        return false;
    }
    return true;
}
