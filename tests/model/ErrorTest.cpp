/*
 * Checks what a failed store call reports: a stable code, the store's own text and a sentence for
 * the person. The log-in test makes each bad attempt twice, once through the store and once as a
 * plain HTTP request, and compares the two answers. The other test provokes four failures in turn,
 * by its input or by configuring the store anew, and compares their sentences at the end.
 */
#include "Completion.h"
#include "TestServer.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

class ErrorTest : public ::testing::Test
{
protected:
    // Signing up also logs Ned in, and the log-in test relies on this when it checks that failed
    // attempts leave the session user in place.
    void SetUp() override { server.signUp("ned@school.org", "right", {{Key::fullName, "Ned"}}); }

    // Meant for attempts that must fail: it expects a null record and returns the error, so a
    // log-in that succeeds fails the test here.
    StoreError logIn(const QString& username, const QString& password)
    {
        Completion<Record, StoreError> done;
        store.logInUser(username, password, done.callback());
        EXPECT_TRUE(done.wait());
        EXPECT_TRUE(done.get<0>().isNull());
        return done.get<1>();
    }

    // The server's own answer to a log-in, read without the store client.
    QJsonObject rawLogIn(const QString& username, const QString& password)
    {
        QNetworkAccessManager network;
        // The path starts with a slash, so it replaces any path in the server's URL and keeps only
        // the scheme, host and port.
        QNetworkRequest request(server.url().resolved(QUrl("/v1/login")));
        // The request names the right application and key, so that the server judges the log-in
        // itself and does not turn the client away first.
        request.setRawHeader("X-Quillora-Application-Id", server.applicationId().toUtf8());
        request.setRawHeader("X-Quillora-Client-Key", server.clientKey().toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject body{{"username", username}, {"password", password}};
        QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
        // The reply arrives through the event loop, which qWaitFor keeps running. Once it is
        // finished, readAll gives the whole body, even when the HTTP status is an error.
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        // The body has been copied into answer, and the manager that made the reply still exists
        // at this point.
        delete reply;
        return answer;
    }

    ObjectStore& store = ObjectStore::shared();
    TestServer server{TestServer::Rules::Open};
};

// The store's text stays with the error for logs; a person reads their own words under
// "error", and the code is the store's stable code.
TEST_F(ErrorTest, ThePersonsWordsAreUnderErrorAndTheStoresTextStaysWithTheError)
{
    struct Case
    {
        const char* username;
        const char* password;
    };
    // A wrong password, an unknown name, and the right password under a name in other letter case.
    // The last one shows that names are matched by case. All three lead to the same sentence, so
    // the person is not told which part was wrong.
    for (const Case& c : {Case{"ned@school.org", "wrong"}, Case{"nobody@school.org", "right"},
                          Case{"NED@school.org", "right"}}) {
        SCOPED_TRACE(c.username);
        const StoreError error = logIn(c.username, c.password);
        const QJsonObject raw = rawLogIn(c.username, c.password);
        ASSERT_TRUE(error.isError());
        EXPECT_EQ(error.code(), raw.value("code").toString());
        EXPECT_EQ(error.message(), raw.value("error").toString());
        EXPECT_EQ(error.userInfo().value("error").toString(), "Incorrect e-mail or password.");
    }
    EXPECT_EQ(store.sessionUser().username(), "ned@school.org")
        << "a failed log-in changes nothing";
}

TEST_F(ErrorTest, EachFailureHasItsCodeAndAReadableText)
{
    Completion<bool, StoreError> taken;
    store.signUpUser("ned@school.org", "other", {{Key::fullName, "Ned Two"}}, taken.callback());
    ASSERT_TRUE(taken.wait());
    EXPECT_FALSE(taken.get<0>());
    EXPECT_EQ(taken.get<1>().code(), "username_taken");

    Completion<bool, StoreError> refused;
    // The name is free this time, so the invalid QVariant given as full name is what the sign-up
    // is refused for.
    store.signUpUser("new@school.org", "pass", {{Key::fullName, QVariant()}}, refused.callback());
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.get<0>());
    EXPECT_EQ(refused.get<1>().code(), "invalid_value");

    // A client with the wrong key is turned away by the server.
    store.configure(server.url(), server.applicationId(), QString(40, QLatin1Char('x')),
                    server.dataFolder());
    Completion<QList<Record>, StoreError> unauthorized;
    store.findAll(Query(Kind::Class), unauthorized.callback());
    ASSERT_TRUE(unauthorized.wait());
    EXPECT_EQ(unauthorized.get<1>().code(), "unauthorized");

    // Nothing listening at all.
    QTcpServer closed;
    // Port 0 lets the system choose a free port. Its number has to be read before close, since a
    // closed QTcpServer reports port 0; afterwards a connection to it finds no listener.
    closed.listen(QHostAddress::LocalHost, 0);
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    store.configure(nowhere, server.applicationId(), server.clientKey(), server.dataFolder());
    Completion<QList<Record>, StoreError> unreachable;
    store.findAll(Query(Kind::Class), unreachable.callback());
    ASSERT_TRUE(unreachable.wait());
    EXPECT_EQ(unreachable.get<1>().code(), "network");

    // Each Completion keeps its own values, so the earlier errors are unchanged by the later
    // configure calls. Two different codes share one sentence here: the code tells them apart, the
    // sentence does not.
    const QList<QPair<StoreError, QString>> told = {
        {taken.get<1>(), "That e-mail is already taken."},
        {refused.get<1>(), "The school's server could not do that. Try again."},
        {unauthorized.get<1>(), "The school's server could not do that. Try again."},
        {unreachable.get<1>(),
         "The school's server did not answer. Check your connection and try again."},
    };
    for (const auto& [error, text] : told) {
        SCOPED_TRACE(error.code().toStdString());
        EXPECT_EQ(error.userInfo().value("error").toString(), text);
        EXPECT_FALSE(error.message().isEmpty());
        EXPECT_NE(error.message(), text); // the store's own text is kept
    }
}

} // namespace
