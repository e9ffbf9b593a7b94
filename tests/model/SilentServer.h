#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A server that accepts connections and never answers: the one fault the real store does
// not produce on demand. It keeps what it is sent, so that a test can read the requests.
class SilentServer
{
public:
    SilentServer();
    QUrl url() const;
    // Every byte received so far, connection after connection, each on lines of its own.
    QByteArray received() const;

private:
    QTcpServer listener;
    QList<QTcpSocket*> connections;
    QList<QByteArray> bytes; // one per connection
};
