#include "model/HttpClient.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

using std::chrono::milliseconds;

const QByteArray jsonType = QByteArrayLiteral("application/json");

// The pause before a write's attempt number `attempt` (2 and on): a twentieth of the time-out,
// doubling each time (0.5 s, 1 s, 2 s of the usual 10 s), so that a store that is back at
// once is not kept waiting and one that is busy is not pressed.
milliseconds pauseBefore(int attempt, milliseconds budget)
{
    return budget / 20 * (1 << (attempt - 2));
}

// How long attempt number `attempt` of a write may go without a byte: its share of what is
// left of the time-out once the pauses still to come are set aside (at least half of its share
// of all that is left, should the attempts before have run late); the last one has all of it.
// A store that stalls is thus given up on within the time-out, as a read is.
milliseconds attemptTimeout(int attempt, milliseconds remaining, milliseconds budget)
{
    milliseconds pauses{0};
    for (int next = attempt + 1; next <= HttpClient::maxWriteAttempts; ++next) {
        pauses += pauseBefore(next, budget);
    }
    const int left = HttpClient::maxWriteAttempts - attempt + 1;
    return std::max({milliseconds(1), (remaining - pauses) / left, remaining / (2 * left)});
}

// Whether a request that failed with `error` may have reached the store: one that timed out
// or was cut off may have been applied or not, and only its key can ask the store without
// applying it twice. A connection refused, a name not found or a certificate not trusted
// sent nothing, and is told at once.
bool leavesTheOutcomeUnknown(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError: // the transfer time-out
    case QNetworkReply::TimeoutError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

} // namespace

struct HttpClient::Call
{
    QByteArray method;
    QUrl url;
    QByteArray body;
    QString contentType;
    // As the call was issued: a write is sent again in the session it was made in.
    QString sessionToken;
    // Empty for a read.
    QByteArray idempotencyKey;
    Done done;
    milliseconds budget{0};
    QDeadlineTimer deadline;
    int attempts = 0;
    bool mayHaveLanded = false; // a try went unanswered or found the write under way
};

HttpClient::HttpClient(QUrl serverUrl, QString applicationId, QString clientKey, QObject* parent)
    : QObject(parent), baseUrl(std::move(serverUrl)), appId(std::move(applicationId)),
      key(std::move(clientKey)), refusal(security.checkAddress(baseUrl)),
      network(new QNetworkAccessManager(this))
{}

HttpClient::~HttpClient()
{
    // Calls still under way belong to a store that is going away: they end without answer.
    for (QNetworkReply* reply : std::as_const(pending)) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

void HttpClient::setTransportSecurity(TransportSecurity policy)
{
    security = std::move(policy);
    refusal = security.checkAddress(baseUrl);
}

void HttpClient::sendJson(const QByteArray& method, const QString& path, const QJsonObject& body,
                          Done done)
{
    const QByteArray bytes = method == "GET" || method == "DELETE"
                                 ? QByteArray()
                                 : QJsonDocument(body).toJson(QJsonDocument::Compact);
    send(method, path, {}, bytes, QString::fromLatin1(jsonType), true, {}, std::move(done));
}

void HttpClient::get(const QString& path, const QUrlQuery& query, Done done)
{
    send("GET", path, query, {}, {}, true, {}, std::move(done));
}

void HttpClient::sendWrite(const QByteArray& method, const QString& path, const QJsonObject& body,
                           Done done, const QByteArray& idempotencyKey)
{
    const QByteArray bytes =
        method == "DELETE" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    send(method, path, {}, bytes, QString::fromLatin1(jsonType), true,
         idempotencyKey.isEmpty() ? newIdempotencyKey() : idempotencyKey, std::move(done));
}

void HttpClient::sendBytes(const QString& path, const QUrlQuery& query, const QByteArray& bytes,
                           Done done, const QByteArray& idempotencyKey)
{
    send("POST", path, query, bytes, QStringLiteral("application/octet-stream"), true,
         idempotencyKey.isEmpty() ? newIdempotencyKey() : idempotencyKey, std::move(done));
}

void HttpClient::sendJsonWithoutSession(const QString& path, const QJsonObject& body, Done done)
{
    send("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact),
         QString::fromLatin1(jsonType), false, {}, std::move(done));
}

void HttpClient::sendWriteWithoutSession(const QString& path, const QJsonObject& body, Done done,
                                         const QByteArray& idempotencyKey)
{
    send("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact),
         QString::fromLatin1(jsonType), false,
         idempotencyKey.isEmpty() ? newIdempotencyKey() : idempotencyKey, std::move(done));
}

QString HttpClient::segment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QByteArray HttpClient::newIdempotencyKey()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

QByteArray HttpClient::digestOf(const QByteArray& method, const QString& path,
                                const QJsonObject& body, const QUrlQuery& query)
{
    return digestOf(method, path,
                    method == "DELETE" ? QByteArray()
                                       : QJsonDocument(body).toJson(QJsonDocument::Compact),
                    query);
}

QByteArray HttpClient::digestOf(const QByteArray& method, const QString& path,
                                const QByteArray& body, const QUrlQuery& query)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(method);
    hash.addData(QByteArrayView(" "));
    hash.addData(path.toUtf8());
    hash.addData(QByteArrayView("?"));
    hash.addData(query.toString(QUrl::FullyEncoded).toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(body);
    return hash.result();
}

void HttpClient::send(const QByteArray& method, const QString& path, const QUrlQuery& query,
                      const QByteArray& body, const QString& contentType, bool withSession,
                      const QByteArray& idempotencyKey, Done done)
{
    if (refusal) {
        // Nothing leaves the machine; the caller hears why after the call has returned.
        QTimer::singleShot(0, this, [done = std::move(done), error = refusal] {
            Reply reply;
            reply.error = error;
            done(reply);
        });
        return;
    }
    auto call = std::make_shared<Call>();
    call->method = method;
    call->url = urlOf(path, query);
    call->body = body;
    call->contentType = contentType;
    if (withSession) {
        call->sessionToken = sessionToken;
    }
    // Every attempt of this write carries the key it was issued with.
    call->idempotencyKey = idempotencyKey;
    call->done = std::move(done);
    call->budget = transferTimeout;
    call->deadline = QDeadlineTimer(transferTimeout, Qt::PreciseTimer);
    if (!call->idempotencyKey.isEmpty()) {
        ++writesUnanswered;
    }
    attempt(call);
}

void HttpClient::attempt(const std::shared_ptr<Call>& call)
{
    QNetworkRequest request = requestTo(call->url, call->sessionToken);
    if (!call->idempotencyKey.isEmpty()) {
        request.setRawHeader("Idempotency-Key", call->idempotencyKey);
    }
    if (!call->contentType.isEmpty() && !call->body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, call->contentType);
    }
    ++call->attempts;
    const milliseconds timeout =
        call->idempotencyKey.isEmpty()
            ? call->budget
            : attemptTimeout(call->attempts, remainingOf(*call), call->budget);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    ++requestsSent;
    watch(call->method == "GET" ? network->get(request)
                                : network->sendCustomRequest(request, call->method, call->body),
          call);
}

QNetworkReply* HttpClient::openStream(const QString& path,
                                      const QList<QPair<QByteArray, QByteArray>>& headers,
                                      milliseconds idle)
{
    if (refusal) {
        return nullptr;
    }
    QNetworkRequest request = requestTo(urlOf(path, {}), sessionToken);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    request.setTransferTimeout(static_cast<int>(idle.count()));
    return network->get(request);
}

QUrl HttpClient::urlOf(const QString& path, const QUrlQuery& query) const
{
    QUrl url = baseUrl;
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    url.setPath(basePath + path, QUrl::StrictMode);
    url.setQuery(query);
    return url;
}

QNetworkRequest HttpClient::requestTo(const QUrl& url, const QString& token) const
{
    QNetworkRequest request(url);
    request.setRawHeader("X-Quillora-Application-Id", appId.toUtf8());
    request.setRawHeader("X-Quillora-Client-Key", key.toUtf8());
    if (!token.isEmpty()) {
        request.setRawHeader("X-Quillora-Session-Token", token.toUtf8());
    }
    // The key and token must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!security.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(security.extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    return request;
}

void HttpClient::watch(QNetworkReply* reply, const std::shared_ptr<Call>& call)
{
    pending.insert(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, call] {
        pending.remove(reply);
        reply->deleteLater();
        Reply answer = readReply(reply);
        if (!call->idempotencyKey.isEmpty() && leavesOutcomeUnknown(reply, answer)) {
            call->mayHaveLanded = true;
        }
        if (shouldSendAgain(*call, reply, answer)) {
            QTimer::singleShot(pauseAfter(*call), Qt::PreciseTimer, this,
                               [this, call] { attempt(call); });
            return;
        }
        if (!call->sessionToken.isEmpty() &&
            answer.error.code() == QStringLiteral("invalid_session")) {
            emit sessionRefused(call->sessionToken);
        }
        // A try that may have been applied stays unsettled by a later one that failed: a
        // busy store or a refused connection says nothing of the first.
        if (call->mayHaveLanded && answer.error) {
            answer.error = answer.error.withOutcomeUnknown();
        }
        if (!call->idempotencyKey.isEmpty()) {
            --writesUnanswered;
        }
        call->done(answer);
    });
}

bool HttpClient::shouldSendAgain(const Call& call, QNetworkReply* reply, const Reply& answer)
{
    if (call.idempotencyKey.isEmpty() || call.attempts >= maxWriteAttempts) {
        return false;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!leavesOutcomeUnknown(reply, answer) && status != 503) {
        return false;
    }
    // Until the time-out is all but used up: the last attempt has whatever is left of it.
    return remainingOf(call) > call.budget / 100;
}

bool HttpClient::leavesOutcomeUnknown(QNetworkReply* reply, const Reply& answer)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return (status == 0 && leavesTheOutcomeUnknown(reply->error())) ||
           (status == 409 && answer.error.code() == QStringLiteral("in_progress"));
}

milliseconds HttpClient::remainingOf(const Call& call)
{
    return std::chrono::duration_cast<milliseconds>(call.deadline.remainingTimeAsDuration());
}

milliseconds HttpClient::pauseAfter(const Call& call)
{
    // Never more than half of what is left, so that the next attempt has time of its own.
    return std::min(pauseBefore(call.attempts + 1, call.budget), remainingOf(call) / 2);
}

HttpClient::Reply HttpClient::readReply(QNetworkReply* reply)
{
    Reply result;
    // A reply cut off by its time-out is closed, with nothing to read.
    result.bytes = reply->isOpen() ? reply->readAll() : QByteArray();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(result.bytes, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        result.json = document.object();
    }
    if (status == 0 && reply->error() == QNetworkReply::SslHandshakeFailedError) {
        result.error = StoreError(
            QStringLiteral("untrusted_server"),
            QStringLiteral("The store's certificate is not trusted: %1").arg(reply->errorString()));
    } else if (status == 0) {
        const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                              reply->error() == QNetworkReply::TimeoutError;
        result.error =
            timedOut
                ? StoreError(QStringLiteral("timeout"),
                             QStringLiteral("The store did not answer in time."))
                : StoreError(
                      QStringLiteral("network"),
                      QStringLiteral("The store cannot be reached: %1").arg(reply->errorString()));
    } else if (status >= 300) {
        const QString message = result.json.value(QStringLiteral("error")).toString();
        const QString code = result.json.value(QStringLiteral("code")).toString();
        result.error = StoreError(
            code.isEmpty() ? QStringLiteral("http_%1").arg(status) : code,
            message.isEmpty() ? QStringLiteral("The store answered with status %1.").arg(status)
                              : message);
    }
    return result;
}
