/*
 * Checks how the app comes up: which source each setting is taken from, how the embedded store
 * keeps its identity, and how the delegate brings up the window and the session. The settings
 * cases run the resolver alone over a table, with no store or window. The store tests start a
 * store, destroy it and start another over the same folder, so that only the files carry anything
 * across. The delegate tests fill in the settings by hand and read the outcome from the window,
 * the session file and the shared ObjectStore, which outlives each delegate.
 */
#include "AppHarness.h"
#include "TestServer.h"
#include "app/AppDelegate.h"
#include "app/EmbeddedStore.h"
#include "app/LaunchSettings.h"
#include "app/LogInViewController.h"
#include "kit/Window.h"
#include "model/HttpClient.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "model/SessionFile.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Well-formed credentials, each one letter repeated 40 times. All four differ, so an id taken for
// a key, or a value taken from the wrong source, fails the comparison.
const QString idA = QString(40, 'a');
const QString keyB = QString(40, 'b');
const QString idC = QString(40, 'c');
const QString keyD = QString(40, 'd');

// One row of the table: what the three sources hold and what must come out of them. The last two
// members have defaults, so a row names them only when it is about them.
struct SettingsCase
{
    const char* name;
    QStringList arguments;               // after the program name
    QList<QPair<QString, QString>> env;  // variables set
    QList<QPair<QString, QString>> file; // settings.ini entries
    const char* server;                  // expected, "" for the embedded store; nullptr: refused
    QString applicationId;
    QString clientKey;
    // A row that sets no timeout thereby checks that 10 seconds is what the app falls back on.
    int timeoutSeconds = 10;
    bool allowClearText = false;
};

// Holds no state: each case builds its own folder, environment and settings, so no row can affect
// another.
class LaunchSettingsCases : public ::testing::TestWithParam<SettingsCase>
{
};

// The order of precedence applies to each setting by itself, not to a source as a whole. In the
// case with all three sources the file gives server, id and key; the environment replaces the
// server and the key, and the command line the id. The result is the environment's server with idA
// and keyB.
TEST_P(LaunchSettingsCases, CommandLineThenEnvironmentThenSettingsFile)
{
    const auto& c = GetParam();
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // Rows without file entries leave the folder empty, so they also check that a missing
    // settings.ini is no error.
    if (!c.file.isEmpty()) {
        // The entries are surely on disk only once this object is destroyed at the end of the
        // block, which is why the block closes before the settings are resolved.
        QSettings file(data.filePath("settings.ini"), QSettings::IniFormat);
        for (const auto& [key, value] : c.file) {
            file.setValue(key, value);
        }
    }
    // Built empty, not copied from the system, so variables set on the machine that runs the tests
    // can't change a result.
    QProcessEnvironment environment;
    for (const auto& [name, value] : c.env) {
        environment.insert(name, value);
    }
    LaunchSettings settings;
    QString error;
    // The list starts with the program name, as a real command line does. The data folder comes
    // next, as it is where the case's settings.ini lies.
    const bool ok =
        LaunchSettings::resolve(QStringList{"quillora", "--data-dir", data.path()} + c.arguments,
                                environment, &settings, &error);

    // A refusal must come with a message. The settings are not looked at then, and returning here
    // keeps the null pointer away from the string conversions below.
    if (!c.server) {
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(settings.dataFolder, data.path());
    EXPECT_EQ(settings.serverUrl.toString(), QString::fromUtf8(c.server));
    EXPECT_EQ(settings.usesEmbeddedStore(), QString(c.server).isEmpty());
    EXPECT_EQ(settings.applicationId, c.applicationId);
    EXPECT_EQ(settings.clientKey, c.clientKey);
    EXPECT_EQ(settings.timeout.count(), c.timeoutSeconds);
    EXPECT_EQ(settings.security.allowClearText, c.allowClearText);
}

// The rows on limits sit right at the edge: a timeout of 600 seconds is taken, while 601 and 0 are
// refused. A bad value is refused and not replaced by the default. The function at the end turns
// each row's name into part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, LaunchSettingsCases,
    ::testing::Values(
        SettingsCase{"nothingMeansEmbedded", {}, {}, {}, "", {}, {}},
        SettingsCase{
            "commandLine",
            {"--server", "https://store.school.org", "--app-id", idA, "--client-key", keyB},
            {},
            {},
            "https://store.school.org",
            idA,
            keyB},
        SettingsCase{"environment",
                     {},
                     {{"QUILLORA_SERVER", "http://10.0.0.2:8700"},
                      {"QUILLORA_APP_ID", idA},
                      {"QUILLORA_CLIENT_KEY", keyB}},
                     {},
                     "http://10.0.0.2:8700",
                     idA,
                     keyB},
        SettingsCase{"settingsFile",
                     {},
                     {},
                     {{"server", "https://store.school.org"}, {"appId", idC}, {"clientKey", keyD}},
                     "https://store.school.org",
                     idC,
                     keyD},
        SettingsCase{"commandLineWinsOverEnvironmentWinsOverFile",
                     {"--app-id", idA},
                     {{"QUILLORA_SERVER", "https://env.school.org"}, {"QUILLORA_CLIENT_KEY", keyB}},
                     {{"server", "https://file.school.org"}, {"appId", idC}, {"clientKey", keyD}},
                     "https://env.school.org",
                     idA,
                     keyB},
        SettingsCase{"hostedWithoutKeyIsRefused",
                     {"--server", "https://store.school.org", "--app-id", idA},
                     {},
                     {},
                     nullptr,
                     {},
                     {}},
        SettingsCase{
            "shortKeyIsRefused",
            {"--server", "https://store.school.org", "--app-id", idA, "--client-key", "short"},
            {},
            {},
            nullptr,
            {},
            {}},
        SettingsCase{"notAnHttpUrlIsRefused",
                     {"--server", "file:///etc/passwd", "--app-id", idA, "--client-key", keyB},
                     {},
                     {},
                     nullptr,
                     {},
                     {}},
        SettingsCase{"unknownOptionIsRefused", {"--colour", "red"}, {}, {}, nullptr, {}, {}},
        SettingsCase{"timeoutOnTheCommandLine", {"--timeout", "5"}, {}, {}, "", {}, {}, 5},
        SettingsCase{"timeoutFromTheEnvironmentWinsOverTheFile",
                     {},
                     {{"QUILLORA_TIMEOUT", "30"}},
                     {{"timeout", "40"}},
                     "",
                     {},
                     {},
                     30},
        SettingsCase{"timeoutInTheFile", {}, {}, {{"timeout", "600"}}, "", {}, {}, 600},
        SettingsCase{"timeoutNotANumberIsRefused", {"--timeout", "soon"}, {}, {}, nullptr, {}, {}},
        SettingsCase{"timeoutZeroIsRefused", {"--timeout", "0"}, {}, {}, nullptr, {}, {}},
        SettingsCase{"timeoutOverTenMinutesIsRefused",
                     {},
                     {{"QUILLORA_TIMEOUT", "601"}},
                     {},
                     nullptr,
                     {},
                     {}},
        SettingsCase{"clearTextAllowedOnTheCommandLine",
                     {"--allow-clear-text"},
                     {{"QUILLORA_ALLOW_CLEAR_TEXT", "0"}},
                     {},
                     "",
                     {},
                     {},
                     10,
                     true},
        SettingsCase{"clearTextFromTheEnvironmentWinsOverTheFile",
                     {},
                     {{"QUILLORA_ALLOW_CLEAR_TEXT", "1"}},
                     {{"allowClearText", "false"}},
                     "",
                     {},
                     {},
                     10,
                     true},
        SettingsCase{
            "clearTextInTheFile", {}, {}, {{"allowClearText", "yes"}}, "", {}, {}, 10, true},
        SettingsCase{"clearTextNeitherYesNorNoIsRefused",
                     {},
                     {{"QUILLORA_ALLOW_CLEAR_TEXT", "sometimes"}},
                     {},
                     nullptr,
                     {},
                     {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A mask of the permission bits that reach beyond the owner. A file's permissions ANDed with it
// give 0 only if neither the group nor others may read, write or run it.
QFile::Permissions groupOrOthers()
{
    return QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
           QFile::WriteOther | QFile::ExeOther;
}

// The inner block ends the first store before the second opens the same folder, so an equal id and
// key can only have come from the file.
TEST(EmbeddedStore, MakesItsIdentityOnceInAFileOnlyTheUserCanRead)
{
    QTemporaryDir data;
    QString first;
    QString firstKey;
    {
        // This subfolder does not exist yet: the store has to make it.
        EmbeddedStore store(data.filePath("quillora"));
        QString error;
        ASSERT_TRUE(store.start(&error)) << error.toStdString();
        EXPECT_TRUE(LaunchSettings::isValidCredential(store.applicationId()));
        EXPECT_TRUE(LaunchSettings::isValidCredential(store.clientKey()));
        EXPECT_NE(store.applicationId(), store.clientKey());
        EXPECT_EQ(store.url().host(), "127.0.0.1");
        EXPECT_GT(store.url().port(), 0);
        EXPECT_EQ(QFile::permissions(store.identityPath()) & groupOrOthers(), 0);
        EXPECT_TRUE(QFile::exists(store.databasePath()));
        // Kept outside the block, as the store they are compared with later is gone by then.
        first = store.applicationId();
        firstKey = store.clientKey();
    }
    EmbeddedStore again(data.filePath("quillora"));
    QString error;
    ASSERT_TRUE(again.start(&error)) << error.toStdString();
    EXPECT_EQ(again.applicationId(), first);
    EXPECT_EQ(again.clientKey(), firstKey);

    // Two installations never share an identity.
    QTemporaryDir other;
    // The second store is still running at this point, so this also shows that two stores over
    // different folders can run side by side.
    EmbeddedStore third(other.path());
    ASSERT_TRUE(third.start(&error)) << error.toStdString();
    EXPECT_NE(third.applicationId(), first);
}

// Two kinds of trouble with the same file, treated differently: loose permissions are put right
// and the start goes on, while unusable content stops the start.
TEST(EmbeddedStore, TightensALoosenedIdentityFileAndRefusesADamagedOne)
{
    QTemporaryDir data;
    QString error;
    {
        // Started only to have the identity file made; the block ends it before the file is
        // changed.
        EmbeddedStore store(data.path());
        ASSERT_TRUE(store.start(&error));
    }
    const auto identity = data.filePath("store-identity");
    // Adds one bit to those already set, so the owner can still read the file and the next start
    // meets nothing but the loosened access.
    QFile::setPermissions(identity, QFile::permissions(identity) | QFile::ReadOther);
    {
        EmbeddedStore store(data.path());
        ASSERT_TRUE(store.start(&error)) << error.toStdString();
        EXPECT_EQ(QFile::permissions(identity) & groupOrOthers(), 0);
    }

    // The new content has an id that is too short and no key at all. The permissions were put
    // right just above, so the refusal below is about the content.
    QFile file(identity);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("applicationId=short\n");
    file.close();
    EmbeddedStore damaged(data.path());
    EXPECT_FALSE(damaged.start(&error));
    // The message has to name the file, or the user would not know which one to look at.
    EXPECT_TRUE(error.contains(identity));
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(file.readAll(), "applicationId=short\n"); // left for the user to look at
}

// The whole start-up: embedded store, configured client, log-in screen; a second start
// over the same data folder finds the kept session and routes it on. Without a kept session
// the window comes first and the store starts after its first frame.
TEST(AppDelegate, StartsOnTheEmbeddedStoreAndKeepsTheSessionAcrossStarts)
{
    QTemporaryDir data;
    // Only the data folder is set. With no server address the delegate runs the embedded store.
    LaunchSettings settings;
    settings.dataFolder = data.path();
    AppHarness harness; // registers the transitions, speeds up timing
    {
        // The block stands for one run of the app: destroying the delegate at its end is what ends
        // the first start.
        AppDelegate delegate(settings);
        ASSERT_TRUE(delegate.applicationDidFinishLaunchingWithOptions({}))
            << delegate.launchError().toStdString();
        ASSERT_NE(delegate.embeddedStore(), nullptr);
        ASSERT_NE(delegate.window(), nullptr);
        EXPECT_EQ(delegate.window()->size(), QSize(375, 667));
        // Must be read before anything is waited for. Launching returns with the window up and the
        // store not yet started, and the first wait would let the store start.
        EXPECT_FALSE(delegate.storeConnected());
        ASSERT_TRUE(AppHarness::waitUntil([&] {
            auto* screen = delegate.window()->visibleViewController();
            return dynamic_cast<LogInViewController*>(screen) != nullptr;
        }));
        // The sign-up below needs a client that is set up, so it has to wait for the connection
        // and not just for the log-in screen.
        ASSERT_TRUE(AppHarness::waitUntil([&] { return delegate.storeConnected(); }));
        EXPECT_TRUE(ObjectStore::shared().isLocalCachingEnabled());

        bool signedUp = false;
        // This leaves the session that the second start finds. The callback sets the flag only on
        // success, so a refused sign-up shows as a wait that runs out.
        ObjectStore::shared().signUpUser("ann@school.org", "secret1",
                                         {{Key::fullName, "Ann Lee"}, {Key::role, Role::Teacher}},
                                         [&](bool ok, StoreError) { signedUp = ok; });
        ASSERT_TRUE(AppHarness::waitUntil([&] { return signedUp; }));
    }
    EXPECT_FALSE(ObjectStore::shared().sessionUser()); // the first start is over

    AppDelegate again(settings);
    ASSERT_TRUE(again.applicationDidFinishLaunchingWithOptions({}));
    // Unlike the first start, this one is connected as soon as launching returns: a kept session
    // has to be taken up before it is known which screen to open. The user is there without a wait
    // for the same reason.
    EXPECT_TRUE(again.storeConnected());
    EXPECT_EQ(ObjectStore::shared().sessionUser().username(), "ann@school.org");
    // The home may take a moment to appear, and there may be no visible screen until then, hence
    // the null check. Comparing the class name avoids including the home's header.
    EXPECT_TRUE(AppHarness::waitUntil([&] {
        auto* screen = again.window()->visibleViewController();
        return screen && QString(screen->metaObject()->className()) == "TeacherHomeViewController";
    }));
}

// A session that ends while the app runs (left idle, too old, or logged out on another
// phone) sends the user back to log in at the first call the server refuses.
TEST(AppDelegate, GoesBackToLogInWhenTheServerEndsTheSession)
{
    TestServer server;
    server.signUp("ann@school.org", "secret1",
                  {{Key::fullName, "Ann Lee"}, {Key::role, Role::Teacher}});
    LaunchSettings settings;
    // The app shares this folder with the test server's client, whose sign-up left a session
    // there. It therefore starts signed in as that user.
    settings.dataFolder = server.dataFolder();
    settings.serverUrl = server.url();
    settings.applicationId = server.applicationId();
    settings.clientKey = server.clientKey();
    AppHarness harness;
    AppDelegate delegate(settings);
    ASSERT_TRUE(delegate.applicationDidFinishLaunchingWithOptions({}));
    // Compares the exact class name, so a subclass would not count. False while no screen is
    // visible.
    const auto showing = [&](const char* screenClass) {
        auto* screen = delegate.window()->visibleViewController();
        return screen && QString(screen->metaObject()->className()) == screenClass;
    };
    ASSERT_TRUE(AppHarness::waitUntil([&] { return showing("TeacherHomeViewController"); }));

    // The kept token is logged out by another client: the server no longer knows it.
    HttpClient other(server.url(), server.applicationId(), server.clientKey(), nullptr);
    // Uses the app's own token but a separate client, so the server ends the very session the app
    // holds and nothing in the app is told of it.
    other.setSessionToken(SessionFile(server.dataFolder()).read());
    bool loggedOut = false;
    other.sendJson("POST", "/v1/logout", {},
                   [&](const HttpClient::Reply& reply) { loggedOut = !reply.error; });
    ASSERT_TRUE(AppHarness::waitUntil([&] { return loggedOut; }));

    // The first of the app's calls to meet the refusal (this one, or one of the home's)
    // takes the app back to log-in; a call still under way then is dropped unanswered.
    QString refusal;
    // Any call that needs the session would do; this one makes sure that the app asks the server
    // for something after the log-out.
    ObjectStore::shared().findAll(Query("Class"),
                                  [&](QList<Record>, StoreError error) { refusal = error.code(); });
    EXPECT_TRUE(AppHarness::waitUntil([&] { return showing("LogInViewController"); }));
    EXPECT_TRUE(refusal.isEmpty() || refusal == "invalid_session") << refusal.toStdString();
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
    // The token must be gone from the disk too, not just from memory, or the next start would take
    // up a session the server has already ended.
    EXPECT_TRUE(SessionFile(server.dataFolder()).read().isEmpty());
}

// A folder that can't be made has to fail within the launch call itself, and not later, when the
// embedded store would start behind a window already on show. The caller gets false, a message and
// no window.
TEST(AppDelegate, ReportsADataFolderItCannotUse)
{
    QTemporaryDir data;
    QFile blocker(data.filePath("taken"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LaunchSettings settings;
    settings.dataFolder = data.filePath("taken/quillora"); // under a plain file
    AppDelegate delegate(settings);
    EXPECT_FALSE(delegate.applicationDidFinishLaunchingWithOptions({}));
    EXPECT_FALSE(delegate.launchError().isEmpty());
    EXPECT_EQ(delegate.window(), nullptr);
}

} // namespace
