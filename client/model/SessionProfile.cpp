/*
 * Writes, reads and removes a small JSON profile that is tied to the session token by the token's
 * digest. Both keep and kept read the token from the session file first, so the token must be
 * written before the profile is kept. Once the token changes, the old profile no longer matches
 * and reads as null.
 */
#include "model/SessionProfile.h"

#include "model/Record.h"
#include "model/Schema.h"
#include "model/SessionFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

namespace {

const QString fileName = QStringLiteral("session-profile.json");

// The token itself is a secret; its digest names the session without being one.
QString digest(const QString& token)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString profilePath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(fileName);
}

} // namespace

bool SessionProfile::keep(const QString& dataFolder, const Record& user, const QString& role)
{
    const QString token = SessionFile(dataFolder).read();
    // A user without an id is refused, because an empty objectId is how a null profile is
    // recognised.
    if (dataFolder.isEmpty() || token.isEmpty() || user.isNull() || user.objectId().isEmpty()) {
        return false;
    }
    const QJsonObject profile{{QStringLiteral("session"), digest(token)},
                              {Key::objectId, user.objectId()},
                              {Key::username, user.username()},
                              {Key::fullName, user.text(Key::fullName)},
                              {Key::role, role}};
    // It names the user: made readable by the user alone from the start (a temporary file
    // is), and renamed over the old profile in one step.
    const QString path = profilePath(dataFolder);
    // The temporary file is made in the same folder, so the rename stays within one file system.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(QJsonDocument(profile).toJson(QJsonDocument::Compact)) < 0 ||
        !file.flush()) {
        return false;
    }
    std::error_code error;
    // Unlike QFile::rename, this replaces a file that already exists.
    std::filesystem::rename(file.fileName().toStdString(), path.toStdString(), error);
    if (error) {
        return false;
    }
    // On the failure returns above auto-removal is still on, so the temporary file is deleted with
    // the object.
    file.setAutoRemove(false);
    return true;
}

SessionProfile SessionProfile::kept(const QString& dataFolder)
{
    const QString token = SessionFile(dataFolder).read();
    if (dataFolder.isEmpty() || token.isEmpty()) {
        return {};
    }
    QFile file(profilePath(dataFolder));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QJsonObject profile = QJsonDocument::fromJson(file.readAll()).object();
    // A damaged or empty file parses to an empty object, whose missing "session" reads as an empty
    // string. That never equals a digest of 64 hex digits, so such a file also gives a null
    // profile.
    if (profile.value(QStringLiteral("session")).toString() != digest(token)) {
        return {};
    }
    SessionProfile kept;
    kept.objectId = profile.value(Key::objectId).toString();
    kept.username = profile.value(Key::username).toString();
    kept.fullName = profile.value(Key::fullName).toString();
    kept.role = profile.value(Key::role).toString();
    return kept;
}

void SessionProfile::forget(const QString& dataFolder)
{
    // An empty folder would make the path relative to the working directory.
    if (!dataFolder.isEmpty()) {
        QFile::remove(profilePath(dataFolder));
    }
}
