#include "AppHarness.h"
#include "StallingProxy.h"
#include "TestServer.h"
#include "app/AppDelegate.h"
#include "app/LaunchSettings.h"
#include "app/StoreStatusStrip.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/CollectionView.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/Window.h"
#include "model/HttpClient.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "model/SessionFile.h"
#include "model/SessionProfile.h"
#include "parent/ParentHomeViewController.h"
#include "student/StudentHomeViewController.h"
#include "teacher/TeacherHomeViewController.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

// The app started over a store it reaches through a proxy that can stop answering, as a
// school's server does when it is down or the phone has no connection.
class UnreachableStart : public ::testing::Test
{
protected:
    TestServer server;
    StallingProxy proxy{server.url()};
    AppHarness harness; // the transitions and the fast timing
    std::unique_ptr<AppDelegate> delegate;

    // Starts the app again over the client's data folder (the previous start is over).
    bool start()
    {
        delegate.reset();
        LaunchSettings settings;
        settings.dataFolder = server.dataFolder();
        settings.serverUrl = proxy.url();
        settings.applicationId = server.applicationId();
        settings.clientKey = server.clientKey();
        delegate = std::make_unique<AppDelegate>(settings);
        return delegate->applicationDidFinishLaunchingWithOptions({});
    }
    ViewController* shown() const
    {
        auto* screen = delegate->window()->visibleViewController();
        return screen && screen->appearance() == ViewController::Appearance::Appeared ? screen
                                                                                      : nullptr;
    }
    bool showing(const char* screenClass) const
    {
        auto* screen = shown();
        return screen && QString(screen->metaObject()->className()) == screenClass;
    }
    StoreStatusStrip* strip() const
    {
        return qobject_cast<StoreStatusStrip*>(delegate->window()->statusStrip());
    }
    // Signs the user up and lets a first start with the store answering open the home, as
    // the app did the day before.
    void startedOnceWithTheStore(const char* role, const char* home)
    {
        server.signUp("ann@school.org", "secret1",
                      {{Key::fullName, "Ann Marie Lee"}, {Key::role, QString(role)}});
        ASSERT_TRUE(start());
        ASSERT_TRUE(AppHarness::waitUntil([&] { return showing(home); }));
    }
};

struct HomeCase
{
    const char* role;
    const char* home;
};

void PrintTo(const HomeCase& tested, std::ostream* out)
{
    *out << tested.role;
}

class UnreachableStartHome : public UnreachableStart, public ::testing::WithParamInterface<HomeCase>
{
};

// What the home shows of its own, in the state it was opened in: the name it was kept with
// and the lists that could not load, never an empty class list or "no class yet".
void expectNothingMadeUp(ViewController* home)
{
    if (auto* teacher = dynamic_cast<TeacherHomeViewController*>(home)) {
        ASSERT_TRUE(AppHarness::waitUntil(
            [&] { return teacher->classCodeLabel->text() == "Your class could not be loaded."; }));
        EXPECT_FALSE(teacher->makeClassButton->isVisible());
        EXPECT_FALSE(teacher->studentsButton->isEnabled());
        EXPECT_FALSE(teacher->tasksButton->isEnabled());
        EXPECT_FALSE(teacher->rewardsButton->isEnabled());
    } else if (auto* student = dynamic_cast<StudentHomeViewController*>(home)) {
        EXPECT_EQ(student->nameLabel->text(), "Ann Marie Lee");
        EXPECT_EQ(student->title(), "Ann");
        EXPECT_EQ(student->progressDescription->text(), "Your points could not be loaded.");
        EXPECT_TRUE(student->loadFailed());
        EXPECT_FALSE(student->classesLoaded);
        EXPECT_FALSE(student->myTasksButton->isEnabled());
    } else if (auto* parent = dynamic_cast<ParentHomeViewController*>(home)) {
        EXPECT_EQ(parent->parentNameLabel->text(), "Ann Marie Lee");
        EXPECT_TRUE(parent->loadFailed());
        EXPECT_FALSE(parent->myChildrenLoaded);
        EXPECT_FALSE(parent->myTasksButton->isEnabled());
    } else {
        ADD_FAILURE() << "not a home: " << home->metaObject()->className();
    }
}

TEST_P(UnreachableStartHome, OpensTheHomeOfTheKeptRoleAndConfirmsTheSessionWhenTheStoreAnswers)
{
    startedOnceWithTheStore(GetParam().role, GetParam().home);
    const SessionProfile kept = SessionProfile::kept(server.dataFolder());
    EXPECT_EQ(kept.role, GetParam().role);
    EXPECT_EQ(kept.fullName, "Ann Marie Lee");

    proxy.refuse();
    ASSERT_TRUE(start());
    ASSERT_TRUE(AppHarness::waitUntil([&] { return showing(GetParam().home); }))
        << (shown() ? shown()->metaObject()->className() : "nothing");
    EXPECT_FALSE(ObjectStore::shared().sessionUser());               // not confirmed
    EXPECT_FALSE(SessionFile(server.dataFolder()).read().isEmpty()); // and not given up
    ASSERT_NE(strip(), nullptr);
    EXPECT_TRUE(strip()->isVisible());
    // The screen ends where the strip begins: nothing of it is hidden underneath.
    EXPECT_EQ(shown()->mapTo(delegate->window(), QPoint(0, shown()->height())).y(),
              strip()->geometry().top());
    expectNothingMadeUp(shown());
    // It goes on asking by itself: the strip comes back to its message after each silence.
    EXPECT_TRUE(AppHarness::waitUntil(
        [&] { return strip()->messageLabel->text() == StoreStatusStrip::unreachableText; }));
    if (QString(GetParam().role) == Role::Student) {
        Screenshot::save(delegate->window(), QStringLiteral("student-home-server-unreachable"));
    }

    proxy.resume();
    ASSERT_TRUE(AppHarness::waitUntil([&] {
        return ObjectStore::shared().sessionUser() && strip() == nullptr &&
               showing(GetParam().home);
    }));
    EXPECT_EQ(ObjectStore::shared().sessionUser().username(), "ann@school.org");
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    if (auto* student = dynamic_cast<StudentHomeViewController*>(shown())) {
        // The classes and the memberships load side by side; the line follows both.
        EXPECT_TRUE(AppHarness::waitUntil([&] {
            return student->classesLoaded &&
                   student->progressDescription->text() == "No reward to work towards.";
        })) << student->progressDescription->text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Roles, UnreachableStartHome,
                         ::testing::Values(HomeCase{"Teacher", "TeacherHomeViewController"},
                                           HomeCase{"Student", "StudentHomeViewController"},
                                           HomeCase{"Parent", "ParentHomeViewController"}),
                         [](const auto& tested) { return std::string(tested.param.role); });

// A session kept without its role (it never reached a home) cannot open one: log-in shows,
// with the strip, and the session goes on to its home once the store confirms it.
TEST_F(UnreachableStart, WithoutAKeptRoleWaitsOnLogInAndThenGoesHome)
{
    server.signUp("ann@school.org", "secret1",
                  {{Key::fullName, "Ann Lee"}, {Key::role, Role::Student}});
    EXPECT_TRUE(SessionProfile::kept(server.dataFolder()).isNull());
    proxy.refuse();
    ASSERT_TRUE(start());
    ASSERT_TRUE(AppHarness::waitUntil([&] { return showing("LogInViewController"); }));
    ASSERT_NE(strip(), nullptr);

    strip()->tryNowButton->click();
    harness.settle(50);
    EXPECT_TRUE(showing("LogInViewController"));
    proxy.resume();
    strip()->tryNowButton->click();
    EXPECT_TRUE(AppHarness::waitUntil(
        [&] { return showing("StudentHomeViewController") && strip() == nullptr; }));
}

// Logging out of a home the store never confirmed forgets the kept session here: the store's
// answer later must not log the user back in.
TEST_F(UnreachableStart, LoggingOutWhileUnconfirmedForgetsTheKeptSession)
{
    startedOnceWithTheStore("Student", "StudentHomeViewController");
    proxy.refuse();
    ASSERT_TRUE(start());
    ASSERT_TRUE(AppHarness::waitUntil([&] { return showing("StudentHomeViewController"); }));
    auto* home = static_cast<StudentHomeViewController*>(shown());

    home->settingsButton->click();
    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    alert->pressButton("Yes");
    ASSERT_TRUE(AppHarness::waitUntil([&] { return showing("LogInViewController"); }));
    EXPECT_EQ(strip(), nullptr);
    EXPECT_TRUE(SessionFile(server.dataFolder()).read().isEmpty());
    EXPECT_TRUE(SessionProfile::kept(server.dataFolder()).isNull());

    proxy.resume();
    harness.settle();
    EXPECT_TRUE(showing("LogInViewController"));
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
}

// A session ended elsewhere while this phone could not reach the store: when the store
// answers, it refuses the kept token and the app asks for a log-in, keeping nothing.
TEST_F(UnreachableStart, ASessionEndedMeanwhileLeadsToLogInWhenTheStoreAnswers)
{
    startedOnceWithTheStore("Parent", "ParentHomeViewController");
    proxy.refuse();
    ASSERT_TRUE(start());
    ASSERT_TRUE(AppHarness::waitUntil([&] { return showing("ParentHomeViewController"); }));

    HttpClient other(server.url(), server.applicationId(), server.clientKey(), nullptr);
    other.setSessionToken(SessionFile(server.dataFolder()).read());
    bool loggedOut = false;
    other.sendJson("POST", "/v1/logout", {},
                   [&](const HttpClient::Reply& reply) { loggedOut = !reply.error; });
    ASSERT_TRUE(AppHarness::waitUntil([&] { return loggedOut; }));

    proxy.resume();
    ASSERT_TRUE(AppHarness::waitUntil(
        [&] { return showing("LogInViewController") && strip() == nullptr; }));
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
    EXPECT_TRUE(SessionFile(server.dataFolder()).read().isEmpty());
    EXPECT_TRUE(SessionProfile::kept(server.dataFolder()).isNull());
}

// The kept profile belongs to one session: a new token (another log-in) does not find the
// old profile, and a folder without a token keeps none.
TEST(SessionProfileFile, CountsOnlyWithTheTokenItWasKeptWith)
{
    TestServer server;
    const Record ann = server.signUp("ann@school.org", "secret1",
                                     {{Key::fullName, "Ann Lee"}, {Key::role, Role::Teacher}});
    ASSERT_TRUE(SessionProfile::keep(server.dataFolder(), ann, Role::Teacher));
    const QString profilePath = server.dataFolder() + "/session-profile.json";
    EXPECT_EQ(QFile::permissions(profilePath) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              0);
    const SessionProfile kept = SessionProfile::kept(server.dataFolder());
    EXPECT_EQ(kept.objectId, ann.objectId());
    EXPECT_EQ(kept.username, "ann@school.org");
    EXPECT_EQ(kept.role, Role::Teacher);

    server.logOut();
    EXPECT_TRUE(SessionProfile::kept(server.dataFolder()).isNull());
    EXPECT_FALSE(SessionProfile::keep(server.dataFolder(), ann, Role::Teacher)); // no token
    server.logIn("ann@school.org", "secret1");
    EXPECT_TRUE(SessionProfile::kept(server.dataFolder()).isNull()); // another session's
}

} // namespace
