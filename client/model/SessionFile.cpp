#include "model/SessionFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QtGlobal>
#include <filesystem>
#include <system_error>

SessionFile::SessionFile(const QString& dataFolder)
    : folder(dataFolder), filePath(QDir(dataFolder).filePath(QStringLiteral("session-token")))
{}

QString SessionFile::read() const
{
    if (folder.isEmpty()) {
        return {};
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool SessionFile::write(const QString& token) const
{
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return false;
    }
    // A temporary file is created readable by its owner only; renaming it over the old
    // token replaces it in one step, so the token is never readable by others, not even
    // for a moment, and a crash leaves either the old token or the new one.
    QTemporaryFile file(filePath + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(token.toUtf8()) < 0 || !file.flush()) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::error_code error;
    std::filesystem::rename(file.fileName().toStdString(), filePath.toStdString(), error);
    if (error) {
        qWarning("The session could not be kept: %s", error.message().c_str());
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

void SessionFile::remove() const
{
    if (!folder.isEmpty()) {
        QFile::remove(filePath);
    }
}
