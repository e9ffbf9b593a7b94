/*
 * Accepts local connections on a free port and gathers their bytes without ever replying, so a
 * client is left to its own time-out.
 */
#include "SilentServer.h"

#include <QHostAddress>

SilentServer::SilentServer()
{
    listener.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            connections.append(socket); // kept open, read from, never answered
            bytes.append(QByteArray());
            // The index is captured instead of a reference, because a later append can move the
            // buffers.
            const qsizetype index = bytes.size() - 1;
            QObject::connect(socket, &QTcpSocket::readyRead, &listener,
                             [this, socket, index] { bytes[index] += socket->readAll(); });
        }
    });
}

QByteArray SilentServer::received() const
{
    return bytes.join('\n');
}

QUrl SilentServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort()));
}
