#pragma once

#include "model/StoreError.h"
#include "model/TransportSecurity.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The wire to quillora-server: adds the application, key and session headers, counts the
// requests, and turns every answer into either a body or a StoreError with the server's text.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    class Reply
    {
    public:
        QJsonObject json; // the answer, for JSON answers
        QByteArray bytes; // the raw body
        StoreError error;
    };
    using Done = std::function<void(const Reply&)>;

    HttpClient(QUrl serverUrl, QString applicationId, QString clientKey, QObject* parent);
    ~HttpClient() override;

    void setSessionToken(const QString& token) { sessionToken = token; }
    QString token() const { return sessionToken; }
    int requestCount() const { return requestsSent; }
    // A call that transfers nothing for this long ends in a "timeout" error, so a server
    // that stops answering never leaves a screen waiting for good.
    void setTransferTimeout(std::chrono::milliseconds timeout) { transferTimeout = timeout; }
    // Which addresses may be sent to and which certificates are trusted; a call that the
    // policy refuses ends in its error without anything sent.
    void setTransportSecurity(TransportSecurity policy);

    void sendJson(const QByteArray& method, const QString& path, const QJsonObject& body,
                  Done done);
    void get(const QString& path, const QUrlQuery& query, Done done);
    void sendBytes(const QString& path, const QUrlQuery& query, const QByteArray& bytes, Done done);
    // Requests of sign-up and log-in carry no session token.
    void sendJsonWithoutSession(const QString& path, const QJsonObject& body, Done done);

    // A path segment (kind, id) with anything that could change the path escaped.
    static QString segment(const QString& text);

signals:
    // The server answered invalid_session to a call sent with `token`: that session has
    // ended (idle, too old, or logged out elsewhere). Emitted before the call's completion.
    void sessionRefused(const QString& token);

private:
    std::chrono::milliseconds transferTimeout{10000};
    void send(const QByteArray& method, const QString& path, const QUrlQuery& query,
              const QByteArray& body, const QString& contentType, bool withSession, Done done);
    void watch(QNetworkReply* reply, Done done);
    static Reply readReply(QNetworkReply* reply);

    QUrl baseUrl;
    QString appId;
    QString key;
    QString sessionToken;
    TransportSecurity security;
    StoreError refusal; // of baseUrl under the policy, or none
    QNetworkAccessManager* network;
    QSet<QNetworkReply*> pending;
    int requestsSent = 0;
};
