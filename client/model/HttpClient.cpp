#include "model/HttpClient.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <utility>

namespace {

const QByteArray jsonType = QByteArrayLiteral("application/json");

} // namespace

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
    send(method, path, {}, bytes, QString::fromLatin1(jsonType), true, std::move(done));
}

void HttpClient::get(const QString& path, const QUrlQuery& query, Done done)
{
    send("GET", path, query, {}, {}, true, std::move(done));
}

void HttpClient::sendBytes(const QString& path, const QUrlQuery& query, const QByteArray& bytes,
                           Done done)
{
    send("POST", path, query, bytes, QStringLiteral("application/octet-stream"), true,
         std::move(done));
}

void HttpClient::sendJsonWithoutSession(const QString& path, const QJsonObject& body, Done done)
{
    send("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact),
         QString::fromLatin1(jsonType), false, std::move(done));
}

QString HttpClient::segment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

void HttpClient::send(const QByteArray& method, const QString& path, const QUrlQuery& query,
                      const QByteArray& body, const QString& contentType, bool withSession,
                      Done done)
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
    QUrl url = baseUrl;
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    url.setPath(basePath + path, QUrl::StrictMode);
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setRawHeader("X-Quillora-Application-Id", appId.toUtf8());
    request.setRawHeader("X-Quillora-Client-Key", key.toUtf8());
    if (withSession && !sessionToken.isEmpty()) {
        request.setRawHeader("X-Quillora-Session-Token", sessionToken.toUtf8());
    }
    if (!contentType.isEmpty() && !body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    }
    // The key and token must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(transferTimeout.count()));
    if (!security.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(security.extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    ++requestsSent;
    watch(method == "GET" ? network->get(request)
                          : network->sendCustomRequest(request, method, body),
          std::move(done));
}

void HttpClient::watch(QNetworkReply* reply, Done done)
{
    pending.insert(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        pending.remove(reply);
        reply->deleteLater();
        const Reply answer = readReply(reply);
        const QString token =
            QString::fromUtf8(reply->request().rawHeader("X-Quillora-Session-Token"));
        if (!token.isEmpty() && answer.error.code() == QStringLiteral("invalid_session")) {
            emit sessionRefused(token);
        }
        done(answer);
    });
}

HttpClient::Reply HttpClient::readReply(QNetworkReply* reply)
{
    Reply result;
    result.bytes = reply->readAll();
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
