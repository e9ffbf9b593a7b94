#pragma once

#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A loopback proxy in front of a test's store that can stop passing bytes on at any
// moment, in both directions, while keeping every connection open: a store that has
// stalled, which a stopped server cannot show. It can also play a store that has stopped
// and later comes back, which a stopped server cannot either. Runs on the test's event
// loop.
class StallingProxy : public QObject
{
    Q_OBJECT

public:
    explicit StallingProxy(const QUrl& store, QObject* parent = nullptr);

    QUrl url() const;
    // From now on nothing more reaches the store and no answer comes back.
    void stall() { stalled = true; }
    // From now on every connection is closed at once, as a stopped store's would be,
    // until resume().
    void refuse();
    void resume() { refusing = false; }

private:
    void accept();
    void pass(QTcpSocket* from, QTcpSocket* to);

    QTcpServer listener;
    QUrl upstream;
    bool stalled = false;
    bool refusing = false;
};
