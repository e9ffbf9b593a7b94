#include "StallingProxy.h"

#include <QTcpSocket>

StallingProxy::StallingProxy(const QUrl& store, QObject* parent) : QObject(parent), upstream(store)
{
    connect(&listener, &QTcpServer::newConnection, this, &StallingProxy::accept);
    listener.listen(QHostAddress::LocalHost);
}

QUrl StallingProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort()));
}

void StallingProxy::refuse()
{
    refusing = true;
    for (QTcpSocket* app : listener.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        app->abort();
    }
}

void StallingProxy::accept()
{
    while (QTcpSocket* app = listener.nextPendingConnection()) {
        if (refusing) {
            app->abort();
            app->deleteLater();
            continue;
        }
        auto* store = new QTcpSocket(app); // goes with the app's connection
        connect(app, &QTcpSocket::readyRead, this, [this, app, store] { pass(app, store); });
        connect(store, &QTcpSocket::readyRead, this, [this, store, app] { pass(store, app); });
        connect(store, &QTcpSocket::connected, this, [this, app, store] { pass(app, store); });
        connect(app, &QTcpSocket::disconnected, app, &QObject::deleteLater);
        connect(store, &QTcpSocket::disconnected, app, &QTcpSocket::disconnectFromHost);
        store->connectToHost(upstream.host(), static_cast<quint16>(upstream.port()));
    }
}

void StallingProxy::pass(QTcpSocket* from, QTcpSocket* to)
{
    // Stalled, the bytes stay unread: the peer waits as for a store that never answers.
    if (!stalled && to->state() == QAbstractSocket::ConnectedState) {
        to->write(from->readAll());
    }
}
