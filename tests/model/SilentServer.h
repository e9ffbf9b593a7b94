#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A server that accepts connections and never answers: the one fault the real store does
// not produce on demand. It keeps what it is sent, so that a test can read the requests. Told
// an answer, it gives that answer to every request instead (a store too busy to work).
class SilentServer
{
public:
    SilentServer();
    // From now on each whole request gets `response` (a complete HTTP response), and its
    // connection is closed.
    void answerEveryRequest(const QByteArray& response) { answer = response; }
    QUrl url() const;
    // Every byte received so far, connection after connection, each on lines of its own.
    QByteArray received() const;

private:
    QTcpServer listener;
    QList<QTcpSocket*> connections;
    QList<QByteArray> bytes; // one per connection
    QByteArray answer;       // none: silence
    void answerWholeRequests(QTcpSocket* socket, QByteArray& unanswered);
};
