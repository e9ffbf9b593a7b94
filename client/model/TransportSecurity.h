#pragma once

#include "model/StoreError.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

// How the app may reach its store. Passwords and session tokens travel only over HTTPS,
// or in clear text to this machine's own loopback (the embedded store); any other
// clear-text address needs an explicit allowance. Certificates of a school's own
// authority can be trusted besides the system's.
class TransportSecurity
{
public:
    bool allowClearText = false;
    QList<QSslCertificate> extraCaCertificates;

    // The "clear_text" refusal for an address that would carry secrets unencrypted to
    // another machine, or no error.
    StoreError checkAddress(const QUrl& url) const;
    static bool isLoopback(const QUrl& url);
    // Reads every PEM certificate in the file; false with a readable reason in *error
    // when it cannot be read or holds none.
    static bool readCaFile(const QString& path, QList<QSslCertificate>* certificates,
                           QString* error);
};
