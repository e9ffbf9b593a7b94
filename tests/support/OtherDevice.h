#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <functional>

class TestServer;

// Another phone of the same user, talking to the store over its own connection and
// session while the app's client runs: what two devices acting at once look like to
// the store.
class OtherDevice
{
public:
    explicit OtherDevice(const TestServer& server);

    // Starts a session of its own; false when the store refuses it.
    bool logIn(const QString& username, const QString& password);
    // Sends a call without waiting; answered(status, body) runs on the main thread.
    void post(const QString& path, const QJsonObject& body,
              std::function<void(int, QJsonObject)> answered);
    void send(const QByteArray& method, const QString& path, const QJsonObject& body,
              std::function<void(int, QJsonObject)> answered);
    // Sends a call and waits for its answer: the status, or 0 when none came in time.
    int call(const QByteArray& method, const QString& path, const QJsonObject& body = {});
    // A reference to a record as the store's JSON writes it.
    static QJsonObject ref(const QString& kind, const QString& id);

private:
    QNetworkAccessManager network;
    QUrl base;
    QString appId;
    QString key;
    QString sessionToken;
};
