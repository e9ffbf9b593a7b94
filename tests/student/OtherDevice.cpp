/*
 * A second client that logs in to the test store and sends JSON calls over its own network
 * manager. The token that a successful login stores goes out with each later call, so log in
 * before sending calls that need a user.
 */
#include "OtherDevice.h"

#include "TestServer.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

OtherDevice::OtherDevice(const TestServer& server)
    : base(server.url()), appId(server.applicationId()), key(server.clientKey())
{}

bool OtherDevice::logIn(const QString& username, const QString& password)
{
    bool done = false;
    post(QStringLiteral("/v1/login"), {{"username", username}, {"password", password}},
         [&](int status, QJsonObject body) {
             if (status == 200) {
                 sessionToken = body.value(QStringLiteral("sessionToken")).toString();
             }
             done = true;
         });
    // The wait runs the event loop, which delivers the reply. An answer without a token counts as
    // refused, whatever its status.
    return QTest::qWaitFor([&] { return done; }, 10000) && !sessionToken.isEmpty();
}

void OtherDevice::post(const QString& path, const QJsonObject& body,
                       std::function<void(int, QJsonObject)> answered)
{
    QUrl url = base;
    url.setPath(path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Quillora-Application-Id", appId.toUtf8());
    request.setRawHeader("X-Quillora-Client-Key", key.toUtf8());
    if (!sessionToken.isEmpty()) {
        request.setRawHeader("X-Quillora-Session-Token", sessionToken.toUtf8());
    }
    QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, answered] {
        // A reply that carries no HTTP status, as when the connection fails, gives status 0, and a
        // body that is not a JSON object arrives as an empty object.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answered(status, QJsonDocument::fromJson(reply->readAll()).object());
        reply->deleteLater();
    });
}
