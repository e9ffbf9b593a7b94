/*
 * Drives the log-in screen by taps and typing against a running TestServer and checks what
 * follows: the screen that fits the stored role, a failure alert, or the sign-up screen. An
 * account is prepared first, then the app is launched, and the test waits for the LogIn screen
 * before it types, because screens and replies arrive asynchronously. The session of
 * ObjectStore::shared() is shared state: what the server helper signs up also counts as signed in
 * for the app. Preparation therefore ends logged out, except where a kept session is the very
 * thing tested.
 */
#include "AppHarness.h"
#include "StallingProxy.h"
#include "TestServer.h"
#include "app/LogInViewController.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <cctype>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

class LogInTest : public ::testing::Test
{
protected:
    // Declared before the app, so it is constructed first and destroyed last, and the app does not
    // outlive the server it talks to. The other fixtures here keep the same order.
    TestServer server;
    AppHarness app;
};

// A user with that role (nullptr: none stored), signed up and then logged out.
void makeUser(TestServer& server, const char* role)
{
    QVariantMap keys{{Key::fullName, "Ann Lee"}, {Key::points, 0}};
    // Without a role the key is left out altogether, which is not the same stored state as an
    // empty role. RoleCase covers both.
    if (role) {
        keys.insert(Key::role, QString::fromUtf8(role));
    }
    server.signUp("ann@school.org", "secret1", keys);
    // Signing up leaves a session open. If it stayed, the app would route on at launch and the
    // LogIn screen the tests wait for would not stay up.
    server.logOut();
}

struct RoleCase
{
    const char* role; // nullptr: never chose a role
    const char* screen;
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter. The null
// check matters because a std::string cannot be built from a null pointer.
void PrintTo(const RoleCase& tested, std::ostream* out)
{
    *out << (tested.role ? "role \"" + std::string(tested.role) + "\"" : std::string("no role"))
         << " to " << tested.screen;
}

// "Teacher_TeacherHome", "lowercase_teacher_ChooseRole", "empty_ChooseRole", "none_ChooseRole".
std::string roleCaseName(const ::testing::TestParamInfo<RoleCase>& tested)
{
    const char* role = tested.param.role;
    // The order of the checks matters: null is ruled out before the pointer is read, and the empty
    // text before its first character is judged. "teacher" gets a prefix, so its name differs from
    // that of "Teacher" in more than the case of a letter.
    const std::string shown = !role                      ? "none"
                              : !*role                   ? "empty"
                              : std::islower(*role) != 0 ? std::string("lowercase_") + role
                                                         : role;
    return shown + "_" + tested.param.screen;
}

// Each role runs through both tests below, and GoogleTest builds a new fixture for each run, so no
// account or session carries over from one role to the next.
class LogInRouting : public ::testing::TestWithParam<RoleCase>
{
protected:
    TestServer server;
    AppHarness app;
};

TEST_P(LogInRouting, AfterLoggingInGoesToTheHomeOfTheRole)
{
    makeUser(server, GetParam().role);
    auto* logIn = app.launch();
    // Fatal, since typing into a screen that never came up would only blur the cause of the
    // failure.
    ASSERT_TRUE(app.waitForScreen("LogIn"));

    AppHarness::typeInto(logIn->usernameTextField, "ann@school.org");
    AppHarness::typeInto(logIn->passwordTextField, "secret1");
    AppHarness::tap(logIn->logInButton);

    EXPECT_TRUE(app.waitForScreen(GetParam().screen)) << app.visibleScreenName().toStdString();
    // A right password must not raise an alert on the way, even when the role leads to role
    // choice.
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
}

TEST_P(LogInRouting, AtStartUpAKeptSessionGoesToTheHomeOfTheRole)
{
    QVariantMap keys{{Key::fullName, "Ann Lee"}};
    if (GetParam().role) {
        keys.insert(Key::role, QString::fromUtf8(GetParam().role));
    }
    // No log-out follows here, unlike in makeUser: the open session is what the launch must find.
    server.signUp("ann@school.org", "secret1", keys);
    server.restartClient(); // the app starts again with the token it kept
    // Checks the precondition on its own. Without a kept session the app would stop at log-in, and
    // the failure would look like one of routing.
    ASSERT_TRUE(ObjectStore::shared().sessionUser());

    app.launch();
    EXPECT_TRUE(app.waitForScreen(GetParam().screen)) << app.visibleScreenName().toStdString();
}

// Roles are compared exactly: anything but the three goes to role choice.
INSTANTIATE_TEST_SUITE_P(
    Roles, LogInRouting,
    ::testing::Values(RoleCase{"Teacher", "TeacherHome"}, RoleCase{"Student", "StudentHome"},
                      RoleCase{"Parent", "ParentHome"}, RoleCase{"teacher", "ChooseRole"},
                      RoleCase{"", "ChooseRole"}, RoleCase{nullptr, "ChooseRole"}),
    roleCaseName);

// One refused log-in. An empty text means that the field is not touched at all, and the name also
// picks the case that takes a screenshot.
struct FailureCase
{
    const char* name;
    const char* username;
    const char* password;
};

class LogInFailure : public ::testing::TestWithParam<FailureCase>
{
protected:
    TestServer server;
    AppHarness app;
};

TEST_P(LogInFailure, ShowsLoginFailedAndKeepsTheTexts)
{
    makeUser(server, "Student");
    auto* logIn = app.launch();
    ASSERT_TRUE(app.waitForScreen("LogIn"));
    const auto username = QString::fromUtf8(GetParam().username);
    const auto password = QString::fromUtf8(GetParam().password);
    if (!username.isEmpty()) {
        AppHarness::typeInto(logIn->usernameTextField, username);
    }
    if (!password.isEmpty()) {
        AppHarness::typeInto(logIn->passwordTextField, password);
    }
    AppHarness::tap(logIn->logInButton);

    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Login Failed");
    EXPECT_EQ(alert->message(), "Incorrect username or password.");
    EXPECT_EQ(alert->buttonTitles(), QStringList{"ok"});
    // Taken while the alert is still up, and for one case only, as the others show the same alert.
    if (QString(GetParam().name) == "empty") {
        app.screenshot("login-failed");
    }

    alert->pressButton("ok");
    // The alert may need a moment to go, so its absence is polled for and not read once.
    EXPECT_TRUE(AppHarness::waitUntil([] { return AlertView::visibleAlert() == nullptr; }));
    EXPECT_EQ(app.visibleScreenName(), "LogIn");
    // The entries must survive the refusal, so that the user can correct one of them without
    // typing both again.
    EXPECT_EQ(logIn->usernameTextField->text(), username);
    EXPECT_EQ(logIn->passwordTextField->text(), password);
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
}

// All four causes expect the same title and message, so the alert does not tell whether the user
// name or the password was wrong.
INSTANTIATE_TEST_SUITE_P(Causes, LogInFailure,
                         ::testing::Values(FailureCase{"wrongPassword", "ann@school.org",
                                                       "secret2"},
                                           FailureCase{"unknownUser", "bob@school.org", "secret1"},
                                           // Case counts: another user name entirely.
                                           FailureCase{"otherCase", "Ann@school.org", "secret1"},
                                           FailureCase{"empty", "", ""}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(LogInTest, FieldsStartWithWhitePlaceholdersAndBorders)
{
    auto* logIn = app.launch();
    ASSERT_TRUE(app.waitForScreen("LogIn"));
    app.screenshot("login-empty");

    EXPECT_EQ(logIn->usernameTextField->placeholder(), "email");
    EXPECT_EQ(logIn->passwordTextField->placeholder(), "password");
    for (auto* field : {logIn->usernameTextField, logIn->passwordTextField}) {
        EXPECT_EQ(field->placeholderColor(), Palette::white());
        auto* layer = Layer::find(field);
        // Fatal, because the lines below read through the pointer.
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->borderColor(), Palette::white());
        EXPECT_EQ(layer->borderWidth(), 1.0);
        EXPECT_TRUE(layer->masksToBounds());
    }
}

TEST_F(LogInTest, PlaceholderLeavesWhileEditingAndComesBackOnlyForAnEmptyField)
{
    auto* logIn = app.launch();
    ASSERT_TRUE(app.waitForScreen("LogIn"));
    auto* password = logIn->passwordTextField;

    AppHarness::tap(password);
    EXPECT_TRUE(password->isEditing());
    EXPECT_EQ(password->placeholder(), "");

    // The two ways of leaving the field are compared: left empty it shows "password" again, left
    // with "abc" it keeps the placeholder away.
    logIn->dismissKeyboard(); // ends editing with the field still empty
    EXPECT_FALSE(password->isEditing());
    EXPECT_EQ(password->placeholder(), "password");
    EXPECT_EQ(password->placeholderColor(), Palette::white());

    AppHarness::typeInto(password, "abc");
    // typeInto ends the editing itself, so no dismissKeyboard is needed before the placeholder is
    // checked.
    EXPECT_FALSE(password->isEditing());
    EXPECT_EQ(password->placeholder(), "");
    EXPECT_EQ(logIn->usernameTextField->placeholder(), "email");
}

TEST_F(LogInTest, ASecondTapWhileLoggingInRoutesOnce)
{
    makeUser(server, "Student");
    auto* logIn = app.launch();
    ASSERT_TRUE(app.waitForScreen("LogIn"));
    AppHarness::typeInto(logIn->usernameTextField, "ann@school.org");
    AppHarness::typeInto(logIn->passwordTextField, "secret1");
    AppHarness::tap(logIn->logInButton);
    // Nothing is waited for between the taps, so that the second one comes before the first log-in
    // has led anywhere.
    AppHarness::tap(logIn->logInButton);

    ASSERT_TRUE(app.waitForScreen("StudentHome"));
    // Gives a second routing time to show itself. Counting at once could pass before the extra
    // screen is presented.
    AppHarness::settle();
    EXPECT_EQ(app.window()->presentedViewControllers().size(), 2); // log-in and one home
}

// The right password with a store that does not answer is not a wrong password: the alert
// says the store could not be reached, whether it refused the connection or stayed silent.
TEST_F(LogInTest, AStoreThatDoesNotAnswerIsSaidSoNotAWrongPassword)
{
    makeUser(server, "Student");
    StallingProxy proxy(server.url());
    // Done after the account is made and before the launch: the sign-up reaches the server
    // directly, while the app's log-in goes through the proxy. The credentials and the data folder
    // stay those of the server.
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    auto* logIn = app.launch();
    ASSERT_TRUE(app.waitForScreen("LogIn"));
    AppHarness::typeInto(logIn->usernameTextField, "ann@school.org");
    AppHarness::typeInto(logIn->passwordTextField, "secret1");

    // Returns the alert as "title: message", or "no alert", so that a missing alert fails the
    // comparison with a readable text. It waits until the alert is gone, or the second round could
    // read the first round's alert.
    const auto logInAndReadTheAlert = [&] {
        AppHarness::tap(logIn->logInButton);
        auto* alert = AppHarness::waitForAlert();
        if (alert == nullptr) {
            return QString("no alert");
        }
        const QString said = alert->title() + ": " + alert->message();
        alert->pressButton("ok");
        AppHarness::waitUntil([] { return AlertView::visibleAlert() == nullptr; });
        return said;
    };
    proxy.refuse();
    EXPECT_EQ(logInAndReadTheAlert(), "Login Failed: The school's server did not answer. Check "
                                      "your connection and try again.");
    // The refusal is lifted before the stall, because the second round needs a connection that is
    // accepted and then stays silent.
    proxy.resume();
    proxy.stall();
    // Set before the next tap, so that the silent store is given up after 0.3 seconds and well
    // within the wait for the alert.
    ObjectStore::shared().setTimeout(std::chrono::milliseconds(300));
    // Nothing is typed again: this round relies on the fields keeping their texts after the first
    // failure.
    EXPECT_EQ(logInAndReadTheAlert(),
              "Login Failed: The school's server did not answer in time. Try again.");
    EXPECT_EQ(app.visibleScreenName(), "LogIn");
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
}

TEST_F(LogInTest, SignUpControlLeadsToSignUp)
{
    auto* logIn = app.launch();
    ASSERT_TRUE(app.waitForScreen("LogIn"));
    AppHarness::tap(logIn->signUpButton);
    EXPECT_TRUE(app.waitForScreen("SignUp"));
}

} // namespace
