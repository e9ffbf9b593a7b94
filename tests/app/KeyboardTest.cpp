// The onboarding screens used with the keyboard alone, as on a desktop: the first field
// has the focus, Tab and Shift+Tab walk the screen in order, Return submits.

#include "AppHarness.h"
#include "TestServer.h"
#include "app/ChooseRoleViewController.h"
#include "app/LogInViewController.h"
#include "app/SignUpViewController.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/TextField.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

class KeyboardTest : public ::testing::Test
{
protected:
    static QWidget* focused() { return QApplication::focusWidget(); }

    // Where Tab (or Shift+Tab) takes the focus, one press at a time.
    QList<QWidget*> walk(int presses, bool forward)
    {
        QList<QWidget*> visited;
        for (int i = 0; i < presses; ++i) {
            app.pressKey(Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            visited.append(focused());
        }
        return visited;
    }

    TestServer server;
    AppHarness app;
};

TEST_F(KeyboardTest, LogInStartsInTheEmailFieldAndTabWalksTheScreenInOrder)
{
    auto* logIn = app.launch();
    ASSERT_TRUE(app.waitForScreen("LogIn"));
    ASSERT_TRUE(AppHarness::waitUntil([&] { return focused() == logIn->usernameTextField; }));
    // Offered, not yet edited: the field still says what it is for.
    EXPECT_EQ(logIn->usernameTextField->placeholder(), "email");

    const QList<QWidget*> order{logIn->passwordTextField, logIn->logInButton, logIn->signUpButton,
                                logIn->usernameTextField};
    EXPECT_EQ(walk(4, true), order);
    EXPECT_EQ(walk(4, false),
              (QList<QWidget*>{logIn->signUpButton, logIn->logInButton, logIn->passwordTextField,
                               logIn->usernameTextField}));
}

TEST_F(KeyboardTest, ReturnLogsInAndAnswersTheFailureAlert)
{
    server.signUp("ann@school.org", "secret1",
                  {{Key::fullName, "Ann Lee"}, {Key::role, "Teacher"}});
    server.logOut();
    auto* logIn = app.launch();
    ASSERT_TRUE(AppHarness::waitUntil([&] { return focused() == logIn->usernameTextField; }));

    app.typeKeys("ann@school.org");
    app.pressKey(Qt::Key_Tab);
    app.typeKeys("wrong");
    app.pressKey(Qt::Key_Return);
    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Login Failed");
    // Return closes the alert and gives the keyboard back to the field that had it.
    app.pressKey(Qt::Key_Return);
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(focused(), logIn->passwordTextField);

    logIn->passwordTextField->clear();
    app.typeKeys("secret1");
    app.pressKey(Qt::Key_Return);
    EXPECT_TRUE(app.waitForScreen("TeacherHome")) << app.visibleScreenName().toStdString();
}

// From log-in to role choice without a mouse.
TEST_F(KeyboardTest, SignUpIsReachedFilledInOrderAndSubmittedWithReturn)
{
    auto* logIn = app.launch();
    ASSERT_TRUE(AppHarness::waitUntil([&] { return focused() == logIn->usernameTextField; }));
    app.pressKey(Qt::Key_Tab, Qt::ShiftModifier); // back round to the last control
    ASSERT_EQ(focused(), logIn->signUpButton);
    app.pressKey(Qt::Key_Return);
    ASSERT_TRUE(app.waitForScreen("SignUp"));
    auto* signUp = app.screenAs<SignUpViewController>();
    ASSERT_TRUE(AppHarness::waitUntil([&] { return focused() == signUp->usernameTextField; }));

    const QList<QWidget*> order{
        signUp->nameTextField, signUp->passwordTextField, signUp->confirmPasswordTextField,
        signUp->signUpButton,  signUp->logInButton,       signUp->usernameTextField};
    EXPECT_EQ(walk(6, true), order);

    app.typeKeys("kim@school.org");
    app.pressKey(Qt::Key_Tab);
    app.typeKeys("Kim Park");
    app.pressKey(Qt::Key_Tab);
    app.typeKeys("secret1");
    app.pressKey(Qt::Key_Tab);
    app.typeKeys("secret1");
    app.pressKey(Qt::Key_Return);

    ASSERT_TRUE(app.waitForScreen("ChooseRole")) << app.visibleScreenName().toStdString();
    const auto user = ObjectStore::shared().sessionUser();
    EXPECT_EQ(user.username(), "kim@school.org");
    EXPECT_EQ(server.reload(user).text(Key::fullName), "Kim Park");
}

// The subject chooser's dimming layer keeps the keyboard off what lies under it, as it
// keeps a finger off.
TEST_F(KeyboardTest, RoleChoiceTabSkipsWhatTheSubjectChooserCovers)
{
    server.signUp("tom@school.org", "secret1", {{Key::fullName, "Tom Reed"}});
    app.launch();
    ASSERT_TRUE(app.waitForScreen("ChooseRole"));
    auto* screen = app.screenAs<ChooseRoleViewController>();
    AppHarness::tap(screen->teacherButton);
    AppHarness::typeInto(screen->parenthoodTextfield, "Algebra 1");
    app.pressKey(Qt::Key_Return); // Get Started
    ASSERT_TRUE(screen->subjectTypeView->isVisible());

    for (QWidget* stop : walk(8, true)) {
        ASSERT_NE(stop, nullptr);
        EXPECT_TRUE(screen->subjectTypeView->isAncestorOf(stop)) << stop->metaObject()->className();
    }
    app.pressKey(Qt::Key_Return); // the subject that has the focus
    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->title().startsWith("Your class code: "));
}

} // namespace
