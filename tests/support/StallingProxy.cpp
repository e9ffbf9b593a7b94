/*
 * Pairs each connection the app opens with one to the store and copies bytes between the two in
 * pass(), which also decides when a request is held or a stall begins. The app's sockets are
 * children of the listener, which is how refuse() and flow() find them. The flags are read as
 * connections and bytes arrive, so changing one affects what comes next, not what was already
 * passed on.
 */
#include "StallingProxy.h"

#include <QJsonDocument>
#include <QTcpSocket>

StallingProxy::StallingProxy(const QUrl& store, QObject* parent) : QObject(parent), upstream(store)
{
    connect(&listener, &QTcpServer::newConnection, this, &StallingProxy::accept);
    // No port is given, so the system picks a free one, which url() reads back.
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

void StallingProxy::flow()
{
    // The connections open now stay stalled: their requests and answers are lost.
    stalledConnections.clear();
    for (QTcpSocket* app : listener.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        stalledConnections.insert(app);
    }
    stalled = false;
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
        connect(app, &QTcpSocket::readyRead, this, [this, app, store] { pass(app, store, true); });
        connect(store, &QTcpSocket::readyRead, this,
                [this, store, app] { pass(store, app, false); });
        // What the app sent before this side was connected was left unread by pass(), and no
        // further readyRead need come for it, so it is fetched here.
        connect(store, &QTcpSocket::connected, this,
                [this, app, store] { pass(app, store, true); });
        connect(app, &QTcpSocket::disconnected, app, &QObject::deleteLater);
        connect(store, &QTcpSocket::disconnected, app, &QTcpSocket::disconnectFromHost);
        store->connectToHost(upstream.host(), static_cast<quint16>(upstream.port()));
    }
}

void StallingProxy::holdNext(const QByteArray& requestStart)
{
    holdStart = requestStart;
}

QJsonObject StallingProxy::heldJson() const
{
    const qsizetype bodyStart = heldBytes.indexOf("\r\n\r\n");
    if (bodyStart < 0) {
        return {};
    }
    const QJsonDocument body = QJsonDocument::fromJson(heldBytes.mid(bodyStart + 4));
    return body.isObject() ? body.object() : QJsonObject();
}

void StallingProxy::release()
{
    // Either side may have closed during the hold; heldTo is then null or no longer connected, and
    // the request is dropped.
    if (heldTo && heldTo->state() == QAbstractSocket::ConnectedState) {
        heldTo->write(heldBytes);
    }
    heldFrom.clear();
    heldTo.clear();
    heldBytes.clear();
}

void StallingProxy::pass(QTcpSocket* from, QTcpSocket* to, bool fromApp)
{
    // Stalled, the bytes stay unread: the peer waits as for a store that never answers.
    QTcpSocket* app = fromApp ? from : to;
    if (stalled || stalledConnections.contains(app) ||
        to->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    // Later bytes of the held connection join the request, so release() sends them all in order.
    if (fromApp && from == heldFrom) {
        heldBytes += from->readAll();
        return;
    }
    const QByteArray bytes = from->readAll();
    // The app sends one request at a time on a connection, so a request starts a read.
    if (fromApp && !holdStart.isEmpty() && bytes.startsWith(holdStart)) {
        holdStart.clear();
        heldFrom = from;
        heldTo = to;
        heldBytes = bytes;
        return;
    }
    if (fromApp && !stallAfter.isEmpty() && bytes.startsWith(stallAfter)) {
        stallAfter.clear();
        lastFrom = from;
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
        qint64 length = 0;
        for (const QByteArray& line : bytes.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        // With 120 bytes before the blank line and a Content-Length of 30, 120 + 4 + 30 = 154
        // bytes are due. A first read of 124 leaves 30, and the read that brings those sets
        // stalled, after they were written to the store.
        lastBytesDue = headEnd + 4 + length;
    }
    to->write(bytes);
    if (fromApp && from == lastFrom) {
        lastBytesDue -= bytes.size();
        if (lastBytesDue <= 0) {
            lastFrom.clear();
            stalled = true;
        }
    }
}
