/*
 * Checks how the app protects a log-in on its way to the store: which certificates and addresses
 * it accepts, what the user is told on a refusal, and that an unusable CA file stops the launch.
 * The end-to-end tests turn a TestServer into a command line with hostedStore, start the app from
 * it through LaunchedApp, log in on the screen and then wait for a home or an alert. Where an
 * account is needed, it is made and logged out before the app starts. The address rule is also
 * tested on TransportSecurity alone, with no server.
 */
#include "AppHarness.h"
#include "TestServer.h"
#include "app/AppDelegate.h"
#include "app/LaunchSettings.h"
#include "app/LogInViewController.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "model/StoreError.h"
#include "model/TransportSecurity.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The app as started by `quillora <arguments>`, on its log-in screen.
class LaunchedApp
{
public:
    // GoogleTest's fatal assertions do not work in a constructor, so failures are recorded with
    // EXPECT and carry the error text. The environment passed in is empty, which keeps variables
    // set on the machine out of the result.
    explicit LaunchedApp(const QStringList& arguments)
    {
        LaunchSettings settings;
        QString error;
        EXPECT_TRUE(LaunchSettings::resolve(QStringList{"quillora"} + arguments,
                                            QProcessEnvironment(), &settings, &error))
            << error.toStdString();
        delegate = std::make_unique<AppDelegate>(settings);
        EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}))
            << delegate->launchError().toStdString();
    }

    // Empty while no screen is visible, so it can be polled during start-up without a null check
    // by the caller.
    QString screenClass() const
    {
        auto* screen = delegate->window()->visibleViewController();
        return screen ? QString(screen->metaObject()->className()) : QString();
    }

    // True means that the button was tapped, not that the log-in succeeded: the caller waits for
    // the outcome. False means that the log-in screen did not come up in time.
    bool logIn(const QString& username, const QString& password)
    {
        if (!AppHarness::waitUntil([&] { return screenClass() == "LogInViewController"; })) {
            return false;
        }
        auto* screen =
            dynamic_cast<LogInViewController*>(delegate->window()->visibleViewController());
        AppHarness::typeInto(screen->usernameTextField, username);
        AppHarness::typeInto(screen->passwordTextField, password);
        AppHarness::tap(screen->logInButton);
        return true;
    }

private:
    // Declared before the delegate, so it is in place when the constructor body starts the app,
    // and it is destroyed after the app.
    AppHarness harness; // transitions registered, timing sped up
    std::unique_ptr<AppDelegate> delegate;
};

// The address is a parameter of its own, so a test can combine valid credentials with an address
// that is not the server's. Callers append further options to the list.
QStringList hostedStore(const TestServer& server, const QUrl& url)
{
    return {"--server",     url.toString(),     "--app-id",   server.applicationId(),
            "--client-key", server.clientKey(), "--data-dir", server.dataFolder()};
}

// A teacher signed up and logged out again, over the test's own trusted client.
void makeTeacher(TestServer& server)
{
    server.signUp("ann@school.org", "secret1",
                  {{Key::fullName, "Ann Lee"}, {Key::role, Role::Teacher}});
    // An open session would take the app past the log-in screen that LaunchedApp::logIn waits for.
    server.logOut();
}

TEST(SecureConnection, LogsInOverHttpsTrustingTheSchoolsCertificate)
{
    TestServer server(TestServer::Rules::Classroom, TestServer::Transport::Https);
    makeTeacher(server);
    // The certificate file is the one difference from the next test's command line, so trust alone
    // decides between a session and a refusal.
    LaunchedApp app(hostedStore(server, server.url()) << "--ca-file" << server.certificateFile());
    ASSERT_TRUE(app.logIn("ann@school.org", "secret1"));
    EXPECT_TRUE(AppHarness::waitUntil([&] {
        return app.screenClass() == "TeacherHomeViewController";
    })) << app.screenClass().toStdString();
    EXPECT_EQ(ObjectStore::shared().sessionUser().username(), "ann@school.org");
}

TEST(SecureConnection, ACertificateNotTrustedIsSaidAndNoSessionStarts)
{
    TestServer server(TestServer::Rules::Classroom, TestServer::Transport::Https);
    makeTeacher(server);
    LaunchedApp app(hostedStore(server, server.url())); // no --ca-file
    ASSERT_TRUE(app.logIn("ann@school.org", "secret1"));
    // The account and the password are right, so the alert can only come from the connection.
    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Login Failed");
    // The expected text is taken from the error code itself. The test thus checks that the right
    // reason is shown and does not repeat its wording.
    EXPECT_EQ(alert->message(), StoreError("untrusted_server", {}).userInfo().value("error"));
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
}

// Nothing is sent, and the person hears why at once instead of waiting out a time-out.
TEST(SecureConnection, AClearTextAddressOfAnotherMachineIsRefusedBeforeSending)
{
    // Lends only its credentials and data folder. No account is made, since the log-in has to fail
    // before an account would matter.
    TestServer server;
    LaunchedApp app(hostedStore(server, QUrl("http://quillora.example.org:8700")));
    ASSERT_TRUE(app.logIn("ann@school.org", "secret1"));
    QElapsedTimer waited;
    // Started after the tap, so that the time taken by launch and typing does not count. The limit
    // of 2000 ms lies far below the default time-out of 10 seconds.
    waited.start();
    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_LT(waited.elapsed(), 2000);
    EXPECT_EQ(alert->message(), StoreError("clear_text", {}).userInfo().value("error"));
    EXPECT_TRUE(alert->message().contains("https://"));
    // A count of zero shows that the address was refused before any request, not after a failed
    // one.
    EXPECT_EQ(ObjectStore::shared().requestCount(), 0);
}

// An address, the setting it is checked under, and whether a refusal is expected. The name becomes
// the last part of the test's name.
struct AddressCase
{
    const char* name;
    const char* url;
    bool allowClearText;
    bool refused;
};

class AddressPolicy : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(AddressPolicy, SecretsGoInClearTextOnlyToThisMachineUnlessAllowed)
{
    TransportSecurity policy;
    policy.allowClearText = GetParam().allowClearText;
    // An accepted address gives an error with an empty code, so one comparison covers both
    // outcomes.
    const StoreError error = policy.checkAddress(QUrl(GetParam().url));
    EXPECT_EQ(error.code(), GetParam().refused ? "clear_text" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressPolicy,
    ::testing::Values(AddressCase{"httpsRemote", "https://quillora.example.org", false, false},
                      AddressCase{"httpRemote", "http://quillora.example.org", false, true},
                      AddressCase{"httpRemoteAllowed", "http://quillora.example.org", true, false},
                      AddressCase{"httpPrivateNetwork", "http://10.0.0.5:8700", false, true},
                      AddressCase{"httpLoopbackV4", "http://127.0.0.1:8700", false, false},
                      AddressCase{"httpLoopbackOther", "http://127.3.0.1:8700", false, false},
                      AddressCase{"httpLoopbackV6", "http://[::1]:8700", false, false},
                      AddressCase{"httpLocalhost", "http://LocalHost:8700", false, false},
                      AddressCase{"httpLookalikeName", "http://localhost.example.org", false, true},
                      AddressCase{"httpAnyAddress", "http://0.0.0.0:8700", false, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SecureConnection, ACaFileThatHoldsNoCertificateStopsTheLaunchWithItsName)
{
    QTemporaryDir data;
    QFile notPem(data.filePath("school.pem"));
    ASSERT_TRUE(notPem.open(QIODevice::WriteOnly));
    notPem.write("not a certificate\n");
    // Closing writes the text out, so that resolve finds the content and not an empty file.
    notPem.close();
    // One file exists without holding a certificate, the other does not exist. No server is named
    // either, so the file is checked even for a launch on the embedded store.
    for (const QString& path : {notPem.fileName(), data.filePath("missing.pem")}) {
        LaunchSettings settings;
        QString error;
        EXPECT_FALSE(
            LaunchSettings::resolve({"quillora", "--data-dir", data.path(), "--ca-file", path},
                                    QProcessEnvironment(), &settings, &error));
        // The message must contain the path, so the user can see which file was meant.
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
}

} // namespace
