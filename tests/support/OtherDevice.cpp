/*
 * Sends JSON calls to the store and keeps the session token that logIn() gets, which later calls
 * then carry. Requests all go out through send(), which answers by callback from the event loop;
 * logIn() and call() turn that into a wait by running the loop until the answer is in or 10
 * seconds have passed.
 */
#include "OtherDevice.h"

#include "TestServer.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <memory>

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
             // Set for a refusal too, so the wait ends with the answer and not with the time-out.
             done = true;
         });
    return QTest::qWaitFor([&] { return done; }, 10000) && !sessionToken.isEmpty();
}

void OtherDevice::post(const QString& path, const QJsonObject& body,
                       std::function<void(int, QJsonObject)> answered)
{
    send("POST", path, body, std::move(answered));
}

int OtherDevice::call(const QByteArray& method, const QString& path, const QJsonObject& body)
{
    // Shared with the callback, as an answer that comes after the time-out still writes here when
    // this frame is gone. It starts at -1 because 0 is already an answer: a call that failed
    // without an HTTP status.
    const auto status = std::make_shared<int>(-1);
    send(method, path, body, [status](int answer, QJsonObject) { *status = answer; });
    return QTest::qWaitFor([&] { return *status >= 0; }, 10000) ? *status : 0;
}

QJsonObject OtherDevice::ref(const QString& kind, const QString& id)
{
    return {{"type", "ref"}, {"kind", kind}, {"id", id}};
}

void OtherDevice::send(const QByteArray& method, const QString& path, const QJsonObject& body,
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
    QNetworkReply* reply = network.sendCustomRequest(request, method, QJsonDocument(body).toJson());
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, answered] {
        // When no HTTP response came, as on a refused connection, the attribute is unset and
        // toInt() gives 0.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answered(status, QJsonDocument::fromJson(reply->readAll()).object());
        reply->deleteLater();
    });
}
