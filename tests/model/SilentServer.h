#pragma once

#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A server that accepts connections and never answers: the one fault the real store does
// not produce on demand.
class SilentServer
{
public:
    SilentServer();
    QUrl url() const;

private:
    QTcpServer listener;
    QList<QTcpSocket*> connections;
};
