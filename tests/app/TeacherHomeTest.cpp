/*
 * Drives the teacher home screen against a test store, checking what it shows while its class is
 * being looked up, found, absent, unreachable or handed over by the caller. Each test first puts
 * the store into the state it needs, then shows the home and compares labels, title and button
 * states. Store answers arrive asynchronously, so checks made straight after showing the screen
 * cover its first state, and later ones sit behind a wait. The remaining tests follow the ways out
 * of the home: making a class, opening the workspace screens and logging out.
 */
#include "AppHarness.h"
#include "TestServer.h"
#include "app/ChooseRoleViewController.h"
#include "kit/AlertView.h"
#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/NavigationBar.h"
#include "kit/NavigationController.h"
#include "kit/NavigationItem.h"
#include "kit/Palette.h"
#include "kit/TextField.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "teacher/RewardsTableViewController.h"
#include "teacher/StudentListTableViewController.h"
#include "teacher/TasksTableViewController.h"
#include "teacher/TeacherHomeViewController.h"

#include <gtest/gtest.h>

namespace {

// Fixture shared by the tests below. The server is declared before the harness, so it is built
// first and destroyed last: the harness never outlives the store its screens talk to.
class TeacherHomeTest : public ::testing::Test
{
protected:
    // The sign-up also leaves a session behind, which the tests rely on: they show the home, or
    // launch the app, with no log-in in between.
    Record signUpTeacher()
    {
        return server.signUp("teach@school.org", "secret1",
                             {{Key::fullName, "Tom Reed"}, {Key::role, Role::Teacher}});
    }
    // The name and code set here are the literals the tests expect on screen. The teacher link
    // must be the signed-up user, since the class is looked up by its teacher.
    Record makeClass(const Record& teacher)
    {
        return server.makeRecord(Kind::Class, {{Key::name, "Algebra 1"},
                                               {Key::teacher, QVariant::fromValue(teacher)},
                                               {Key::classCode, "QWERT"},
                                               {Key::classType, ClassType::Math}});
    }
    // The class the screen that the teacher home opened was handed.
    static Record handedClass(ViewController* screen)
    {
        // Each workspace screen declares its own myClass, so the concrete type has to be found
        // first. A null screen fails all three casts as well.
        if (auto* tasks = dynamic_cast<TasksTableViewController*>(screen)) {
            return tasks->myClass;
        }
        if (auto* roster = dynamic_cast<StudentListTableViewController*>(screen)) {
            return roster->myClass;
        }
        if (auto* rewards = dynamic_cast<RewardsTableViewController*>(screen)) {
            return rewards->myClass;
        }
        // An unexpected screen yields an empty record, whose id does not match the stored class,
        // so the caller's comparison fails instead of passing by accident.
        return {};
    }

    TestServer server;
    AppHarness app;
};

TEST_F(TeacherHomeTest, ReturningTeacherSeesTheClassOnceFoundAndNotBefore)
{
    const auto teacher = signUpTeacher();
    const auto theClass = makeClass(teacher);
    server.restartClient(); // a teacher logged in from a previous start
    auto* home = new TeacherHomeViewController();
    app.showRoot(home);

    // Loaded, and the look-ups are still out: nothing that needs the class can be used.
    EXPECT_FALSE(home->studentsButton->isEnabled());
    EXPECT_FALSE(home->tasksButton->isEnabled());
    EXPECT_FALSE(home->rewardsButton->isEnabled());
    EXPECT_EQ(home->title(), "Quillora");

    // Title and buttons are awaited separately, so the test does not depend on both changing in
    // the same step.
    ASSERT_TRUE(AppHarness::waitUntil([&] { return home->title() == "Algebra 1"; }));
    ASSERT_TRUE(AppHarness::waitUntil([&] { return home->studentsButton->isEnabled(); }));
    EXPECT_EQ(home->classCodeLabel->text(), "Class code: QWERT");
    EXPECT_EQ(home->myClass.objectId(), theClass.objectId());
    EXPECT_TRUE(home->tasksButton->isEnabled());
    EXPECT_TRUE(home->rewardsButton->isEnabled());
    app.screenshot("teacher-home");
}

TEST_F(TeacherHomeTest, LooksAndBar)
{
    const auto teacher = signUpTeacher();
    makeClass(teacher);
    auto* home = new TeacherHomeViewController();
    app.showRoot(home);
    ASSERT_TRUE(AppHarness::waitUntil([&] { return home->title() == "Algebra 1"; }));

    // The border belongs to a layer looked up for the label, not to the label itself. The ASSERT
    // ends the test before a missing layer is dereferenced.
    auto* frame = Layer::find(home->classCodeLabel);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->masksToBounds());
    EXPECT_EQ(frame->borderWidth(), 3.0);
    EXPECT_EQ(frame->cornerRadius(), 2.0);
    EXPECT_EQ(frame->borderColor(), Palette::rgb(239, 239, 244));

    auto* bar = home->navigationController()->navigationBar();
    EXPECT_EQ(bar->barTintColor(), Palette::rgb(88, 227, 195));
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_EQ(bar->titleColor(), Palette::white());
    EXPECT_EQ(bar->tintColor(), Palette::white());
    EXPECT_EQ(bar->titleFont(), Fonts::named("Avenir Book", 21));
    auto* settings = home->navigationItem()->rightBarButtonItem();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->customView(), home->settingsButton);
    EXPECT_EQ(home->settingsButton->size(), QSize(30, 30));
}

// A teacher whose class was never stored (an older store, or a write that failed) is not
// left waiting for it: the home says so and leads to role choice, where the class is made,
// and the new home shows it.
TEST_F(TeacherHomeTest, TeacherWithoutAClassIsLedToMakeIt)
{
    const auto teacher = signUpTeacher();
    auto* home = new TeacherHomeViewController();
    app.showRoot(home);
    ASSERT_TRUE(AppHarness::waitUntil([&] { return home->makeClassButton->isVisible(); }));
    // Lets outstanding work finish, so the disabled buttons checked next are the final state and
    // not a passing one.
    AppHarness::settle();
    EXPECT_EQ(home->classCodeLabel->text(), "You have no class yet.");
    EXPECT_FALSE(home->myClass);
    // The student list stays reachable without a class, while tasks and rewards do not.
    EXPECT_TRUE(home->studentsButton->isEnabled());
    EXPECT_FALSE(home->tasksButton->isEnabled());
    EXPECT_FALSE(home->rewardsButton->isEnabled());
    EXPECT_EQ(home->title(), "Quillora");
    app.screenshot("teacher-home-no-class");

    AppHarness::tap(home->makeClassButton);
    ASSERT_TRUE(app.waitForScreen("ChooseRole"));
    auto* choice = app.screenAs<ChooseRoleViewController>();
    EXPECT_TRUE(choice->teacherButton->isSelected());
    EXPECT_TRUE(choice->parenthoodTextfield->isVisible());
    AppHarness::typeInto(choice->parenthoodTextfield, "Algebra 1");
    AppHarness::tap(choice->getStartedButton);
    AppHarness::tap(choice->subjectButton(ClassType::Math));
    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->title().startsWith("Your class code: ")) << alert->title().toStdString();
    // The code is whatever follows the 17-character prefix, so "Your class code: QWERT" would give
    // "QWERT". The prefix is asserted first because mid() would otherwise cut an unrelated title
    // at that position.
    const QString code = alert->title().mid(QStringLiteral("Your class code: ").size());
    alert->pressButton("Ok");
    ASSERT_TRUE(app.waitForScreen("TeacherHome"));
    auto* newHome = app.screenAs<TeacherHomeViewController>();
    EXPECT_EQ(newHome->classCodeLabel->text(), "Class code: " + code);
    EXPECT_FALSE(newHome->makeClassButton->isVisible());
    // Asks the store itself: exactly one class may exist for this teacher, and its stored code
    // must equal the one announced in the alert.
    const QList<Record> classes =
        server.findAll(Query(Kind::Class).whereEqual(Key::teacher, teacher));
    ASSERT_EQ(classes.size(), 1);
    EXPECT_EQ(server.reload(classes.first()).text(Key::classCode), code);
}

// A look-up that fails says nothing about the class: the home does not offer to make a
// second one.
TEST_F(TeacherHomeTest, AFailedLookUpDoesNotOfferToMakeAClass)
{
    const auto teacher = signUpTeacher();
    makeClass(teacher);
    // Stopped before the home exists, so its look-up cannot succeed although the class is stored.
    server.stop();
    auto* home = new TeacherHomeViewController();
    app.showRoot(home);
    // The button's absence proves something only after the failure has been reported.
    ASSERT_TRUE(AppHarness::waitUntil(
        [&] { return home->classCodeLabel->text() == "Your class could not be loaded."; }));
    EXPECT_FALSE(home->makeClassButton->isVisible());
}

TEST_F(TeacherHomeTest, ClassHandedOverShowsItsCodeAtOnce)
{
    const auto teacher = signUpTeacher();
    const auto theClass = makeClass(teacher);
    auto* home = new TeacherHomeViewController();
    // Set before the screen is shown, because the code and buttons are checked with no wait.
    home->myClass = theClass;
    app.showRoot(home);
    EXPECT_EQ(home->classCodeLabel->text(), "Class code: QWERT");
    EXPECT_TRUE(home->studentsButton->isEnabled());
    EXPECT_TRUE(home->tasksButton->isEnabled());
    EXPECT_TRUE(home->rewardsButton->isEnabled());
    EXPECT_TRUE(AppHarness::waitUntil([&] { return home->title() == "Algebra 1"; }));
}

// Role choice hands over a class whose save may not have landed yet; the look-up then
// finds nothing, and the class in hand names the screen.
TEST_F(TeacherHomeTest, ClassStillBeingStoredStillNamesTheScreen)
{
    const auto teacher = signUpTeacher();
    Record unsaved(Kind::Class);
    unsaved.set(Key::name, "Biology");
    unsaved.set(Key::teacher, teacher);
    unsaved.set(Key::classCode, "ZXCVB");
    unsaved.set(Key::classType, ClassType::Science);
    auto* home = new TeacherHomeViewController();
    home->myClass = unsaved;
    app.showRoot(home);
    EXPECT_EQ(home->classCodeLabel->text(), "Class code: ZXCVB");
    EXPECT_TRUE(AppHarness::waitUntil([&] { return home->title() == "Biology"; }));
    // The empty look-up result must not replace the class in hand.
    EXPECT_EQ(home->myClass, unsaved);
}

TEST_F(TeacherHomeTest, ButtonsHandTheClassToTheWorkspaceScreens)
{
    const auto teacher = signUpTeacher();
    const auto theClass = makeClass(teacher);
    auto* home = new TeacherHomeViewController();
    app.showRoot(home);
    // Waits on the tasks button because the students button is enabled even without a class and
    // would not prove that one arrived.
    ASSERT_TRUE(AppHarness::waitUntil([&] { return home->tasksButton->isEnabled(); }));
    auto* stack = home->navigationController();

    for (auto* button : {home->studentsButton, home->tasksButton, home->rewardsButton}) {
        AppHarness::tap(button);
        ASSERT_TRUE(AppHarness::waitUntil([&] {
            // Two controllers are the home and the one just pushed.
            return stack->viewControllers().size() == 2 && app.visibleScreen() != nullptr;
        })) << button->title().toStdString();
        EXPECT_EQ(handedClass(stack->topViewController()).objectId(), theClass.objectId())
            << button->title().toStdString();
        // Back to the home before the next tap; a screen left on the stack would make the next
        // push count three, and the wait for two would fail.
        stack->popViewControllerAnimated(false);
        ASSERT_TRUE(AppHarness::waitUntil([&] { return app.visibleScreen() == home; }));
    }
}

TEST_F(TeacherHomeTest, NoInTheLogOutAlertKeepsTheSessionAndYesReturnsToLogIn)
{
    const auto teacher = signUpTeacher();
    makeClass(teacher);
    app.launch(); // the kept session routes to the teacher home
    ASSERT_TRUE(app.waitForScreen("TeacherHome"));
    auto* home = app.screenAs<TeacherHomeViewController>();

    AppHarness::tap(home->settingsButton);
    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Log out");
    EXPECT_EQ(alert->message(), "Are you sure you want to log out?");
    EXPECT_EQ(alert->buttonTitles(), (QStringList{"No", "Yes"}));
    alert->pressButton("No");
    // Gives an unwanted log-out time to show before the screen and session are checked.
    AppHarness::settle();
    EXPECT_EQ(app.visibleScreenName(), "TeacherHome");
    EXPECT_EQ(ObjectStore::shared().sessionUser(), teacher);

    AppHarness::tap(home->settingsButton);
    // The second tap raises a new alert, so the pointer is fetched again instead of reusing the
    // answered one.
    alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    alert->pressButton("Yes");
    ASSERT_TRUE(app.waitForScreen("LogIn"));
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
    AppHarness::settle();
    EXPECT_EQ(app.visibleScreenName(), "LogIn"); // no session: log-in stays

    // The session is gone for the next start too.
    server.restartClient();
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
}

} // namespace
