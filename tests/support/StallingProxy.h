#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A loopback proxy in front of a test's store that can stop passing bytes on at any
// moment, in both directions, while keeping every connection open: a store that has
// stalled, which a stopped server cannot show. It can also play a store that has stopped
// and later comes back, which a stopped server cannot either, and hold one request back
// while the test changes the store, as another phone would between the app's reads and its
// write. Runs on the test's event loop.
class StallingProxy : public QObject
{
    Q_OBJECT

public:
    explicit StallingProxy(const QUrl& store, QObject* parent = nullptr);

    QUrl url() const;
    // From now on nothing more reaches the store and no answer comes back.
    void stall() { stalled = true; }
    // The next request from the app that starts with requestStart reaches the store whole;
    // then the proxy stalls, so that the store works on it and its answer never comes back.
    void stallAfterNext(const QByteArray& requestStart) { stallAfter = requestStart; }
    // From now on new connections reach the store again (those stalled stay so).
    void flow();
    // From now on every connection is closed at once, as a stopped store's would be,
    // until resume().
    void refuse();
    void resume() { refusing = false; }

    // The next request from the app that starts with requestStart ("POST /v1/batch") stays
    // here, with whatever follows on its connection, until release(); the other
    // connections go on. One request is held; the ones after it pass.
    void holdNext(const QByteArray& requestStart);
    bool isHolding() const { return !heldFrom.isNull(); }
    // The held request's JSON body once all of it has come; an empty object until then.
    QJsonObject heldJson() const;
    // Sends the held request on to the store.
    void release();

private:
    void accept();
    void pass(QTcpSocket* from, QTcpSocket* to, bool fromApp);

    QTcpServer listener;
    QUrl upstream;
    bool stalled = false;
    bool refusing = false;
    QByteArray holdStart;          // empty: nothing to hold
    QByteArray stallAfter;         // empty: no stall to come
    QPointer<QTcpSocket> lastFrom; // the connection whose request stalls the proxy once passed
    qint64 lastBytesDue = 0;       // what is still to pass of that request
    QSet<QTcpSocket*> stalledConnections;
    QPointer<QTcpSocket> heldFrom;
    QPointer<QTcpSocket> heldTo;
    QByteArray heldBytes;
};
