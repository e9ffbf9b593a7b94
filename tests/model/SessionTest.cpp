/*
 * Checks how a session outlives the client: signing up leaves a token in a file, and a restarted
 * client uses it to get its session user back from the server. The tests compare three places that
 * can disagree, namely the store's session user, the token file and the server's own view of the
 * token. A token needed after log-out must be read beforehand, because logging out removes the
 * file.
 */
#include "SilentServer.h"
#include "TestServer.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "model/SessionFile.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

class SessionTest : public ::testing::Test
{
protected:
    QString tokenPath() const { return SessionFile(server.dataFolder()).path(); }
    QByteArray keptToken() const
    {
        // A file that is missing or cannot be opened gives an empty array, so a test that needs a
        // real token must check for that first.
        QFile file(tokenPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void keepToken(const QByteArray& token) const
    {
        QFile file(tokenPath());
        // A failed ASSERT leaves only this helper, not the test that called it. Truncating keeps
        // no bytes of a longer token behind the new one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(token);
    }

    // Whether the server still accepts a token, asked without the store client.
    bool serverAccepts(const QByteArray& token) const
    {
        // A network manager of its own keeps the question apart from the store's session. It is
        // declared before the reply, so the reply is deleted first.
        QNetworkAccessManager network;
        QNetworkRequest request(server.url().resolved(QUrl("/v1/users/me")));
        request.setRawHeader("X-Quillora-Application-Id", server.applicationId().toUtf8());
        request.setRawHeader("X-Quillora-Client-Key", server.clientKey().toUtf8());
        request.setRawHeader("X-Quillora-Session-Token", token);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        // Waiting runs the event loop, without which the reply could not finish. After 10 seconds
        // without an answer there is no status, toInt() gives 0 and the token counts as not
        // accepted.
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }

    ObjectStore& store = ObjectStore::shared();
    TestServer server{TestServer::Rules::Open};
};

TEST_F(SessionTest, TheSessionUserSurvivesARestartFromAFileOnlyTheUserCanRead)
{
    server.signUp("gus@school.org", "secret1", {{Key::fullName, "Gus Hart"}});
    server.restartClient();

    const Record user = store.sessionUser();
    ASSERT_FALSE(user.isNull());
    EXPECT_EQ(user.username(), "gus@school.org");
    EXPECT_EQ(user.text(Key::fullName), "Gus Hart") << "loaded, ready for routing by role";

    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(tokenPath()).constData(), &info), 0);
    // The mask drops the file type bits from st_mode. What remains must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_FALSE(keptToken().contains("secret1"));

    // Requests of the restored session are accepted.
    user.relation(Key::classes).relationAdd(server.makeRecord(Kind::Class, {{Key::name, "Latin"}}));
    EXPECT_TRUE(server.save(user));
}

TEST_F(SessionTest, LoggingOutEndsTheSessionHereAndOnTheServer)
{
    server.signUp("ida@school.org", "pass", {{Key::fullName, "Ida"}});
    const QByteArray token = keptToken();
    ASSERT_FALSE(token.isEmpty());

    // Shows that the request is accepted while the session lives, so a later refusal can be put
    // down to the log-out.
    ASSERT_TRUE(serverAccepts(token));
    store.logOutUser();
    EXPECT_TRUE(store.sessionUser().isNull());
    EXPECT_FALSE(QFile::exists(tokenPath()));
    // The local session ends within the call, but the server hears of it later, so the token is
    // asked about again until it is refused or 5 seconds pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !serverAccepts(token); }, 5000));
    server.restartClient();
    EXPECT_TRUE(store.sessionUser().isNull());

    // The ended token, put back, is no longer accepted: no session user, and it is dropped.
    keepToken(token);
    server.restartClient();
    EXPECT_TRUE(store.sessionUser().isNull());
    EXPECT_FALSE(QFile::exists(tokenPath()));
}

TEST_F(SessionTest, AnUnknownTokenMeansNoSessionUser)
{
    server.signUp("joe@school.org", "pass", {{Key::fullName, "Joe"}});
    // The account stays valid and only the token is replaced, so the missing session user comes
    // from the token alone.
    keepToken("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    server.restartClient();
    EXPECT_TRUE(store.sessionUser().isNull());
}

TEST_F(SessionTest, ASessionTheServerCannotConfirmIsKeptForTheNextStart)
{
    server.signUp("kay@school.org", "pass", {{Key::fullName, "Kay"}});
    SilentServer silent;
    store.setTimeout(300ms);
    // The short time-out is set first because configure() already tries to confirm the session.
    // The data folder is the real server's, so the silent server is asked about Kay's token.
    store.configure(silent.url(), server.applicationId(), server.clientKey(), server.dataFolder());
    EXPECT_TRUE(store.sessionUser().isNull());
    // No answer is not a refusal: the token may still be good, so the file must stay, unlike after
    // a refused token.
    EXPECT_TRUE(QFile::exists(tokenPath()));

    server.restartClient();
    EXPECT_EQ(store.sessionUser().username(), "kay@school.org");
}

TEST_F(SessionTest, LoggingInSwitchesTheSessionUser)
{
    const Record first = server.signUp("lea@school.org", "pass", {{Key::fullName, "Lea"}});
    const Record second = server.signUp("max@school.org", "pass", {{Key::fullName, "Max"}});
    EXPECT_EQ(store.sessionUser(), second);
    EXPECT_EQ(server.logIn("lea@school.org", "pass"), first);
    EXPECT_EQ(store.sessionUser(), first);
    server.restartClient();
    // The restart shows that the token file followed the switch too, not just the user in memory.
    EXPECT_EQ(store.sessionUser().username(), "lea@school.org");
}

} // namespace
