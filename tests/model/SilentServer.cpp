#include "SilentServer.h"

#include <QHostAddress>

SilentServer::SilentServer()
{
    listener.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            connections.append(socket); // kept open, read from, never answered
        }
    });
}

QUrl SilentServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort()));
}
