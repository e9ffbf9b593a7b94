/*
 * Listens on a local port and records what each connection sends in its own entry of bytes. Each
 * arrival also goes into a buffer for that connection, which answerWholeRequests checks for a
 * complete request. While answer is empty that check does nothing, and the client is left waiting.
 */
#include "SilentServer.h"

#include <QHostAddress>
#include <memory>

SilentServer::SilentServer()
{
    listener.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            connections.append(socket); // kept open, read from, never answered
            bytes.append(QByteArray());
            // An index stays valid when later connections make the list grow; a reference to the
            // entry might not.
            const qsizetype index = bytes.size() - 1;
            auto unanswered = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, &listener,
                             [this, socket, index, unanswered] {
                                 const QByteArray read = socket->readAll();
                                 bytes[index] += read;
                                 *unanswered += read;
                                 answerWholeRequests(socket, *unanswered);
                             });
        }
    });
}

void SilentServer::answerWholeRequests(QTcpSocket* socket, QByteArray& unanswered)
{
    while (!answer.isEmpty()) {
        const qsizetype headEnd = unanswered.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return;
        }
        qsizetype length = 0;
        for (const QByteArray& line : unanswered.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        // The 4 is the blank line's "\r\n\r\n": with headEnd 100 and a length of 48, it waits for
        // 152 bytes.
        if (unanswered.size() < headEnd + 4 + length) {
            return;
        }
        // One request a connection, so that each try can be read on lines of its own.
        unanswered.clear();
        // With the buffer now empty, the next pass finds no head and returns.
        socket->write(answer);
        socket->disconnectFromHost();
    }
}

QByteArray SilentServer::received() const
{
    return bytes.join('\n');
}

QUrl SilentServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort()));
}
