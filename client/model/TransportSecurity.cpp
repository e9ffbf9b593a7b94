/*
 * Decides whether an address may carry secrets, and loads extra certificate authorities from a PEM
 * file.
 */
#include "model/TransportSecurity.h"

#include <QFile>
#include <QHostAddress>

StoreError TransportSecurity::checkAddress(const QUrl& url) const
{
    if (url.scheme() == QStringLiteral("https") || allowClearText || isLoopback(url)) {
        return {};
    }
    // User info and path are cut from the shown address, so a password written into it does not
    // reach the message.
    return StoreError(QStringLiteral("clear_text"),
                      QStringLiteral("%1 is a clear-text address on another machine: passwords "
                                     "and session tokens are not sent to it. Use its https "
                                     "address, or allow clear text explicitly.")
                          .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath)));
}

bool TransportSecurity::isLoopback(const QUrl& url)
{
    const QString host = url.host();
    // "localhost" is loopback by definition (RFC 6761); other names could resolve anywhere.
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

bool TransportSecurity::readCaFile(const QString& path, QList<QSslCertificate>* certificates,
                                   QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The CA certificate file %1 cannot be read: %2")
                     .arg(path, file.errorString());
        return false;
    }
    // The result goes to a local first, so a failure leaves the caller's list untouched; success
    // replaces that list rather than adding to it.
    const auto read = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (read.isEmpty()) {
        *error = QStringLiteral("The CA certificate file %1 holds no PEM certificate.").arg(path);
        return false;
    }
    *certificates = read;
    return true;
}
