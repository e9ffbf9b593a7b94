#pragma once

#include "model/StoreError.h"
#include "model/TransportSecurity.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The wire to quillora-server: adds the application, key and session headers, counts the
// requests, and turns every answer into either a body or a StoreError with the server's text.
// A write carries an Idempotency-Key, made when it is issued unless its caller kept one for
// it, so that the store applies it once however often it is sent; one that times out, loses
// its connection, finds its key still being written or finds the store too busy (503) is
// sent again, with the same key and session, after a pause that grows each time, up to
// maxWriteAttempts times and all within the time-out, before its failure is told, marked
// as leaving its outcome unknown when a try of it may have been applied. A read is sent
// once.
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
    // Writes sent and not yet answered, counting every try of each as one.
    int writesInFlight() const { return writesUnanswered; }
    // A call that transfers nothing for this long ends in a "timeout" error, so a server
    // that stops answering never leaves a screen waiting for good.
    void setTransferTimeout(std::chrono::milliseconds timeout) { transferTimeout = timeout; }
    // Which addresses may be sent to and which certificates are trusted; a call that the
    // policy refuses ends in its error without anything sent.
    void setTransportSecurity(TransportSecurity policy);

    // A call that writes nothing the person made (a query, log-out, an event).
    void sendJson(const QByteArray& method, const QString& path, const QJsonObject& body,
                  Done done);
    void get(const QString& path, const QUrlQuery& query, Done done);
    // A write of records (create, change, delete, batch), under `idempotencyKey` (a new key
    // when empty).
    void sendWrite(const QByteArray& method, const QString& path, const QJsonObject& body,
                   Done done, const QByteArray& idempotencyKey = {});
    // An upload: a write.
    void sendBytes(const QString& path, const QUrlQuery& query, const QByteArray& bytes, Done done,
                   const QByteArray& idempotencyKey = {});
    // Log-in, which carries no session token.
    void sendJsonWithoutSession(const QString& path, const QJsonObject& body, Done done);
    // Sign-up: a write without a session token.
    void sendWriteWithoutSession(const QString& path, const QJsonObject& body, Done done,
                                 const QByteArray& idempotencyKey = {});

    // A long-lived GET in the current session that the caller reads as its bytes arrive (the
    // event stream) and deletes; it is not counted among the calls, and ends when nothing
    // arrives for `idle`. Null when the transport policy refuses the store's address.
    QNetworkReply* openStream(const QString& path,
                              const QList<QPair<QByteArray, QByteArray>>& headers,
                              std::chrono::milliseconds idle);

    // A path segment (kind, id) with anything that could change the path escaped.
    static QString segment(const QString& text);
    // 128 random bits as 32 hex digits.
    static QByteArray newIdempotencyKey();
    // What tells one write request from another (SHA-256 of its method, path, query and
    // body), so that the same request can be sent again under the key it went under.
    static QByteArray digestOf(const QByteArray& method, const QString& path,
                               const QJsonObject& body, const QUrlQuery& query = {});
    static QByteArray digestOf(const QByteArray& method, const QString& path,
                               const QByteArray& body, const QUrlQuery& query = {});

    static constexpr int maxWriteAttempts = 4;

    // The answer of a finished reply: its body, or the error it ended in.
    static Reply readReply(QNetworkReply* reply);

signals:
    // The server answered invalid_session to a call sent with `token`: that session has
    // ended (idle, too old, or logged out elsewhere). Emitted before the call's completion.
    void sessionRefused(const QString& token);

private:
    // One call, as sent again after a failure that a write may be sent again for.
    struct Call;

    std::chrono::milliseconds transferTimeout{10000};
    void send(const QByteArray& method, const QString& path, const QUrlQuery& query,
              const QByteArray& body, const QString& contentType, bool withSession,
              const QByteArray& idempotencyKey, Done done);
    void attempt(const std::shared_ptr<Call>& call);
    QUrl urlOf(const QString& path, const QUrlQuery& query) const;
    // A request to the store with the application's headers, the session's when it has one,
    // and the trusted certificates.
    QNetworkRequest requestTo(const QUrl& url, const QString& token) const;
    void watch(QNetworkReply* reply, const std::shared_ptr<Call>& call);
    // Whether `call` is a write whose failure leaves its outcome unknown or pending, or that
    // found the store too busy, with time and attempts left to send it again.
    static bool shouldSendAgain(const Call& call, QNetworkReply* reply, const Reply& answer);
    // Whether the answer leaves open whether the store applied the write.
    static bool leavesOutcomeUnknown(QNetworkReply* reply, const Reply& answer);
    static std::chrono::milliseconds remainingOf(const Call& call);
    // The pause before the next attempt of `call`.
    static std::chrono::milliseconds pauseAfter(const Call& call);

    QUrl baseUrl;
    QString appId;
    QString key;
    QString sessionToken;
    TransportSecurity security;
    StoreError refusal; // of baseUrl under the policy, or none
    QNetworkAccessManager* network;
    QSet<QNetworkReply*> pending;
    int requestsSent = 0;
    int writesUnanswered = 0;
};
