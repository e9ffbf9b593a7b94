#include "AppHarness.h"
#include "EventLoopWatch.h"
#include "StallingProxy.h"
#include "TestServer.h"
#include "app/ChooseRoleViewController.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "teacher/TeacherHomeViewController.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

class ChooseRoleTest : public ::testing::Test
{
protected:
    // Signs the user up (no role yet) and starts the app, which routes to role choice.
    ChooseRoleViewController* openAs(const QString& email, const QString& fullName = "Ann Lee")
    {
        // Signing up also makes the new user the session user, which is what the launch then
        // finds. No role is given here, and a test that needs an account with a role calls
        // server.signUp itself.
        server.signUp(email, "secret1", {{Key::fullName, fullName}, {Key::points, 0}});
        return reopen();
    }
    // Launches for whoever the session belongs to. It gives nullptr when role choice does not come
    // up, and the tests assert on that before using the pointer, since a fatal gtest assertion
    // cannot be used in a function that returns a value.
    ChooseRoleViewController* reopen()
    {
        app.launch();
        if (!app.waitForScreen("ChooseRole")) {
            return nullptr;
        }
        return app.screenAs<ChooseRoleViewController>();
    }
    // Makes one whole attempt from a screen with no role selected. The role has to be tapped first
    // because the text field is hidden until then, and the same field takes the parent's e-mail,
    // the child's e-mail or the class name. On a screen where the role is already selected this
    // would deselect it, so repeated attempts tap only Get Started.
    void choose(ChooseRoleViewController* screen, Button* role, const QString& text)
    {
        AppHarness::tap(role);
        AppHarness::typeInto(screen->parenthoodTextfield, text);
        AppHarness::tap(screen->getStartedButton);
    }
    // Reads the links without any filter, so a link between the wrong people is counted too.
    QList<Record> links() { return server.findAll(Query(Kind::Parenthood)); }

    // Members are built in this order and destroyed in reverse, so the server is there before the
    // app and outlives it.
    TestServer server;
    AppHarness app;
};

// Whoever comes second completes the link: the student's choice only leaves the parent's e-mail on
// their account, and the parent's choice finds it.
TEST_F(ChooseRoleTest, StudentThenParentWhoNameEachOtherAreLinked)
{
    auto* screen = openAs("kid@school.org", "Kim Park");
    ASSERT_NE(screen, nullptr);
    choose(screen, screen->studentButton, "mom@school.org");
    ASSERT_TRUE(app.waitForScreen("StudentHome"));
    // Kept now because the session passes to the parent further down, while the link's child is
    // still compared with this record.
    const auto kid = ObjectStore::shared().sessionUser();
    // Waits until the record has nothing left to save, so that the reload below reads the finished
    // choice and not a state halfway.
    ASSERT_TRUE(AppHarness::waitUntil([&] { return !kid.hasUnsavedChanges(); }));
    auto storedKid = server.reload(kid);
    EXPECT_EQ(storedKid.text(Key::role), Role::Student);
    EXPECT_EQ(storedKid.text(Key::parenthoodEmail), "mom@school.org");
    EXPECT_TRUE(links().isEmpty()); // the parent has no account yet

    // Replaces the student's session with the parent's and launches again on the same server,
    // which still holds the student's choice.
    screen = openAs("mom@school.org", "Mia Park");
    ASSERT_NE(screen, nullptr);
    choose(screen, screen->parentButton, "kid@school.org");
    ASSERT_TRUE(app.waitForScreen("ParentHome"));

    const auto mom = ObjectStore::shared().sessionUser();
    // Read once, without polling: for a parent the link must already be stored when the home
    // screen shows.
    const auto all = links();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().reference(Key::parent).objectId(), mom.objectId());
    EXPECT_EQ(all.first().reference(Key::child).objectId(), kid.objectId());
    const auto storedMom = server.reload(mom);
    EXPECT_EQ(storedMom.text(Key::role), Role::Parent);
    EXPECT_EQ(storedMom.text(Key::parenthoodEmail), "kid@school.org");
}

TEST_F(ChooseRoleTest, ParentWhoComesFirstStaysUntilTheChildHasNamedThem)
{
    auto* screen = openAs("mom@school.org", "Mia Park");
    ASSERT_NE(screen, nullptr);
    // Taken before the child signs up below, as that sign-up changes the session user.
    const auto mom = ObjectStore::shared().sessionUser();
    choose(screen, screen->parentButton, "kid@school.org");
    // The parent is told what they wait for; the screen can be used again at once.
    auto* waiting = AppHarness::waitForAlert();
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->title(), "We will link you as soon as your child names you.");
    EXPECT_TRUE(waiting->message().contains("kid@school.org"));
    EXPECT_TRUE(waiting->message().contains("typo")); // the address may be mistyped
    app.screenshot("choose-role-parent-waiting");
    EXPECT_TRUE(waiting->pressButton("Ok"));
    EXPECT_EQ(app.visibleScreenName(), "ChooseRole");
    // The address must survive the alert, because the second attempt further down types nothing.
    EXPECT_EQ(screen->parenthoodTextfield->text(), "kid@school.org");
    EXPECT_TRUE(links().isEmpty());
    // The choice is held on the screen only: the store has no parent yet.
    EXPECT_TRUE(server.findAll(Query::userQuery().whereEqual(Key::role, Role::Parent)).isEmpty());

    // The child signs up elsewhere and names the parent while choosing a role.
    server.signUp("kid@school.org", "secret1",
                  {{Key::fullName, "Kim Park"},
                   {Key::role, Role::Student},
                   {Key::parenthoodEmail, "mom@school.org"}});
    // The sign-up has made the child the session user, so this is the moment to read the child's
    // id.
    const auto kidId = ObjectStore::shared().sessionUser().objectId();
    // Gives the session back to the parent, whose screen is still open, before that screen is used
    // again.
    server.logIn("mom@school.org", "secret1");

    // Get Started alone is enough, as the role is still selected and the address still in the
    // field. Tapping the role again would deselect it.
    AppHarness::tap(screen->getStartedButton);
    ASSERT_TRUE(app.waitForScreen("ParentHome"));
    const auto all = links();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().reference(Key::parent).objectId(), mom.objectId());
    EXPECT_EQ(all.first().reference(Key::child).objectId(), kidId);
    EXPECT_EQ(server.reload(mom).text(Key::role), Role::Parent);
}

// The look-up of the child runs while the window keeps answering, behind the loading
// overlay; a store that stalls ends in a message and a screen that can be used again.
TEST_F(ChooseRoleTest, AStalledStoreNeverFreezesRoleChoiceAndEndsInAMessage)
{
    auto* screen = openAs("mom@school.org", "Mia Park");
    ASSERT_NE(screen, nullptr);
    // The proxy comes in only after sign-up and launch, so these run at normal speed and only the
    // look-up meets the stall.
    StallingProxy proxy(server.url());
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    // Shortened so that the stall ends in a time-out after one second, well inside the five
    // seconds the test waits for the alert.
    ObjectStore::shared().setTimeout(std::chrono::milliseconds(1000));
    // Pointing the store at another address must keep the session, otherwise the look-up would
    // fail for a different reason than the stall.
    ASSERT_TRUE(ObjectStore::shared().sessionUser());
    proxy.stall();

    // Started just before the taps and stopped once the alert is up, so the measured lateness
    // covers the press, the wait and the message.
    EventLoopWatch watch;
    choose(screen, screen->parentButton, "kid@school.org");
    EXPECT_NE(screen->findChild<LoadingView*>(), nullptr);
    AppHarness::tap(screen->getStartedButton); // held off while it waits
    auto* failure = AppHarness::waitForAlert(5000);
    watch.stop();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->title(), "Your child's account could not be checked.");
    EXPECT_EQ(failure->message(), "The school's server did not answer in time. Try again.");
    // A frozen window would hold the timer up for the whole second of the time-out.
    EXPECT_LT(watch.worstLatenessMs(), 400);
    // The overlay has to be gone from the screen's children, not merely hidden, since findChild
    // finds hidden widgets as well.
    EXPECT_EQ(screen->findChild<LoadingView*>(), nullptr);
    EXPECT_EQ(app.visibleScreenName(), "ChooseRole");
    EXPECT_EQ(screen->parenthoodTextfield->text(), "kid@school.org");
    // The store is shared by the whole process, so the usual time-out is put back for the tests
    // that run after this one.
    ObjectStore::shared().setTimeout(std::chrono::milliseconds(TestServer::waitMs));
}

// A role the store did not take does not lead home: at the next start the student would be
// asked again, with a home that showed nothing of it meanwhile.
TEST_F(ChooseRoleTest, AChoiceThatIsNotStoredDoesNotLeadHome)
{
    auto* screen = openAs("kid@school.org", "Kim Park");
    ASSERT_NE(screen, nullptr);
    // Stopped only now, because sign-up and the route to role choice need the server. The role's
    // save is then what fails.
    server.stop();
    choose(screen, screen->studentButton, "mom@school.org");
    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Your choice was not saved.");
    EXPECT_EQ(alert->message(),
              "The school's server did not answer. Check your connection and try again.");
    alert->pressButton("Ok");
    EXPECT_EQ(app.visibleScreenName(), "ChooseRole");
    EXPECT_EQ(screen->parenthoodTextfield->text(), "mom@school.org");
}

// However fast the presses, a parent is linked once and goes home once.
TEST_F(ChooseRoleTest, ParentWhoPressesGetStartedTwiceIsLinkedOnceAndGoesHomeOnce)
{
    // The child has already named the parent, so the first press can make the link. This leaves
    // the child as session user until openAs signs the parent up.
    server.signUp("kid@school.org", "secret1",
                  {{Key::fullName, "Kim Park"},
                   {Key::role, Role::Student},
                   {Key::parenthoodEmail, "mom@school.org"}});
    auto* screen = openAs("mom@school.org", "Mia Park");
    ASSERT_NE(screen, nullptr);
    // The count is compared with a later one, so the test does not depend on how many screens
    // start-up itself presents.
    const auto screensBefore = app.window()->presentedViewControllers().size();
    choose(screen, screen->parentButton, "kid@school.org");
    // The second press, since choose has already tapped the button once. Nothing waits between the
    // two.
    AppHarness::tap(screen->getStartedButton);
    ASSERT_TRUE(app.waitForScreen("ParentHome"));
    // Leaves time for a second link or a second home screen to turn up; counting at once could
    // miss a late one.
    AppHarness::settle();
    EXPECT_EQ(app.window()->presentedViewControllers().size(), screensBefore + 1);
    EXPECT_EQ(links().size(), 1);
}

// The parent's other phone made the link meanwhile: this one stores no second link and
// goes home all the same, the link being there.
TEST_F(ChooseRoleTest, LinkMadeMeanwhileElsewhereIsNotStoredTwice)
{
    const auto kid = server.signUp("kid@school.org", "secret1",
                                   {{Key::fullName, "Kim Park"},
                                    {Key::role, Role::Student},
                                    {Key::parenthoodEmail, "mom@school.org"}});
    auto* screen = openAs("mom@school.org", "Mia Park");
    ASSERT_NE(screen, nullptr);
    const auto mom = ObjectStore::shared().sessionUser();
    // Stores the link while the parent's screen is already open, so the screen cannot have known
    // of it when it loaded.
    server.makeRecord(Kind::Parenthood, {{Key::parent, QVariant::fromValue(mom)},
                                         {Key::child, QVariant::fromValue(kid)}});
    choose(screen, screen->parentButton, "kid@school.org");
    ASSERT_TRUE(app.waitForScreen("ParentHome"));
    EXPECT_EQ(links().size(), 1);
    // Finding the link already made must not skip the other half of the choice, the parent's role.
    EXPECT_EQ(server.reload(mom).text(Key::role), Role::Parent);
}

// The reverse order of arrival: the parent's account already names the student, so it is the
// student's choice that makes the link.
TEST_F(ChooseRoleTest, StudentWhoseParentNamedThemIsLinkedAtOnce)
{
    server.signUp("mom@school.org", "secret1",
                  {{Key::fullName, "Mia Park"},
                   {Key::role, Role::Parent},
                   {Key::parenthoodEmail, "kid@school.org"}});
    // Read before openAs, which makes the student the session user.
    const auto momId = ObjectStore::shared().sessionUser().objectId();
    auto* screen = openAs("kid@school.org", "Kim Park");
    ASSERT_NE(screen, nullptr);
    choose(screen, screen->studentButton, "mom@school.org");
    ASSERT_TRUE(app.waitForScreen("StudentHome"));

    const auto kid = ObjectStore::shared().sessionUser();
    QList<Record> all;
    // Polled, unlike in the parent's case, so the test does not demand that the link is stored by
    // the time the student's home shows. The last result stays in the outer list for the checks
    // below.
    ASSERT_TRUE(AppHarness::waitUntil([&] {
        all = links();
        return !all.isEmpty();
    }));
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().reference(Key::child).objectId(), kid.objectId());
    EXPECT_EQ(all.first().reference(Key::parent).objectId(), momId);
}

// E-mails are kept as typed and matched without regard to case: each side may type the other's
// address in capitals of its own.
TEST_F(ChooseRoleTest, EmailsThatDifferInCaseAreLinked)
{
    auto* screen = openAs("kid@school.org", "Kim Park");
    ASSERT_NE(screen, nullptr);
    choose(screen, screen->studentButton, "Mom@school.org");
    ASSERT_TRUE(app.waitForScreen("StudentHome"));
    const auto kid = ObjectStore::shared().sessionUser();
    ASSERT_TRUE(AppHarness::waitUntil([&] { return !kid.hasUnsavedChanges(); }));
    EXPECT_EQ(server.reload(kid).text(Key::parenthoodEmail), "Mom@school.org");

    screen = openAs("mom@school.org", "Mia Park");
    ASSERT_NE(screen, nullptr);
    choose(screen, screen->parentButton, "Kid@School.org");
    ASSERT_TRUE(app.waitForScreen("ParentHome"));
    const QList<Record> all = links();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().reference(Key::child).objectId(), kid.objectId());
}

// Follows one class code through the places it appears: the alert, the teacher's home screen and
// the stored class must agree.
TEST_F(ChooseRoleTest, TeacherPicksASubjectAndGetsAClassWithItsCode)
{
    auto* screen = openAs("teach@school.org", "Tom Reed");
    ASSERT_NE(screen, nullptr);
    const auto teacher = ObjectStore::shared().sessionUser();
    choose(screen, screen->teacherButton, "Algebra 1");

    EXPECT_TRUE(screen->dimmingView->isVisible());
    EXPECT_TRUE(screen->subjectTypeView->isVisible());
    EXPECT_EQ(Layer::find(screen->dimmingView)->backgroundColor(), Palette::rgb(0, 0, 0, 0.6));
    // The layer has to cover the screen edge to edge, or a strip of it could still be tapped.
    EXPECT_EQ(screen->dimmingView->geometry(), screen->rect());
    // Nothing under the layer can be touched: a tap anywhere lands on the layer or on
    // the chooser in front of it.
    for (auto* control : {static_cast<QWidget*>(screen->teacherButton),
                          static_cast<QWidget*>(screen->getStartedButton)}) {
        // Both childAt and geometry use the screen's coordinates here, so this asks which widget
        // lies on top at the middle of the covered button.
        auto* hit = screen->childAt(control->geometry().center());
        EXPECT_TRUE(hit == screen->dimmingView || hit == screen->subjectTypeView ||
                    screen->subjectTypeView->isAncestorOf(hit));
    }
    app.screenshot("choose-role-subjects");

    AppHarness::tap(screen->subjectButton(ClassType::Math));
    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(screen->subjectTypeView->isVisible());
    // Anchored at both ends, so the title must hold exactly five capital letters and nothing after
    // them. The group captures the code for the comparisons below.
    const QRegularExpression codeTitle("^Your class code: ([A-Z]{5})$");
    const auto match = codeTitle.match(alert->title());
    ASSERT_TRUE(match.hasMatch()) << alert->title().toStdString();
    const auto code = match.captured(1);
    EXPECT_EQ(alert->message(), "");
    EXPECT_EQ(alert->buttonTitles(), QStringList{"Ok"});
    app.screenshot("choose-role-class-code");

    alert->pressButton("Ok");
    ASSERT_TRUE(app.waitForScreen("TeacherHome"));
    auto* home = app.screenAs<TeacherHomeViewController>();
    EXPECT_EQ(home->myClass, screen->myClass);
    EXPECT_EQ(home->classCodeLabel->text(), "Class code: " + code);
    // The title is waited for, unlike the code label, so it may be filled in after the screen has
    // appeared.
    EXPECT_TRUE(AppHarness::waitUntil([&] { return home->title() == "Algebra 1"; }));

    // The code was shown once the class was stored.
    const QList<Record> classes =
        server.findAll(Query(Kind::Class).whereEqual(Key::teacher, teacher));
    ASSERT_EQ(classes.size(), 1);
    const auto stored = server.reload(classes.first());
    EXPECT_EQ(stored.text(Key::name), "Algebra 1");
    EXPECT_EQ(stored.reference(Key::teacher).objectId(), teacher.objectId());
    EXPECT_EQ(stored.text(Key::classCode), code);
    EXPECT_EQ(stored.text(Key::classType), ClassType::Math);
    EXPECT_EQ(server.reload(teacher).text(Key::role), Role::Teacher);
}

// The subject chooser can be left without a class: by "Cancel", by Escape and by a tap on
// the dimmed screen around it. Nothing is stored, and Get Started opens it again.
TEST_F(ChooseRoleTest, TheSubjectChooserCanBeLeft)
{
    auto* screen = openAs("teach@school.org", "Tom Reed");
    ASSERT_NE(screen, nullptr);
    const auto teacher = ObjectStore::shared().sessionUser();
    choose(screen, screen->teacherButton, "Algebra 1");
    const QList<std::pair<const char*, std::function<void()>>> ways = {
        {"Cancel", [&] { AppHarness::tap(screen->subjectCancelButton); }},
        {"Escape", [&] { app.pressKey(Qt::Key_Escape); }},
        {"tap around", [&] { AppHarness::tap(screen->dimmingView); }},
    };
    // Each round starts with the chooser open, leaves it one way and opens it again with Get
    // Started. The next round relies on that, and so does the check after the loop: one opening by
    // choose and three by the loop, with the last one closed by Cancel.
    for (const auto& [way, leave] : ways) {
        // Adds the way's name to a failure message, as the checks are the same for the three ways.
        SCOPED_TRACE(way);
        ASSERT_TRUE(screen->subjectTypeView->isVisible());
        leave();
        EXPECT_FALSE(screen->subjectTypeView->isVisible());
        EXPECT_FALSE(screen->dimmingView->isVisible());
        EXPECT_EQ(app.visibleScreenName(), "ChooseRole");
        AppHarness::tap(screen->getStartedButton); // the role and name are still chosen
    }
    ASSERT_TRUE(screen->subjectTypeView->isVisible());
    AppHarness::tap(screen->subjectCancelButton);
    EXPECT_FALSE(teacher.hasUnsavedChanges()); // no role left to go out with a later save
    AppHarness::settle();
    server.restartClient(); // what the store holds, nothing kept in memory
    EXPECT_TRUE(server.findAll(Query(Kind::Class)).isEmpty());
    // With value(0) an empty result gives a default record, which the assertion below reports,
    // where first() on an empty list would be invalid.
    const Record stored =
        server.findAll(Query::userQuery().whereEqual(Key::objectId, teacher.objectId())).value(0);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored.has(Key::role));
}

// A class the store could not take is not handed out as a code: the teacher reads why and
// can pick a subject again.
TEST_F(ChooseRoleTest, AClassThatIsNotStoredGivesNoCode)
{
    auto* screen = openAs("teach@school.org", "Tom Reed");
    ASSERT_NE(screen, nullptr);
    choose(screen, screen->teacherButton, "Algebra 1");
    // The server goes away after the chooser has opened, so the write of the class is the step
    // that fails.
    server.stop();
    AppHarness::tap(screen->subjectButton(ClassType::Math));
    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Your class was not created.");
    EXPECT_EQ(alert->message(),
              "The school's server did not answer. Check your connection and try again.");
    alert->pressButton("Ok");
    // The chooser must be back without another press of Get Started, ready for a new pick.
    EXPECT_TRUE(screen->subjectTypeView->isVisible());
    EXPECT_EQ(app.visibleScreenName(), "ChooseRole");
    EXPECT_TRUE(screen->myClass.isNull());
}

// The class's write as it reaches the store, held back by the proxy.
struct ClassWrite
{
    QString role;      // of the account's update in the same write
    QString classCode; // of the new class
};

// Picks the two values out of a batch body such as {"writes": [{"update": User, "set": {role}},
// {"create": Class, "data": {classCode}}]}. The order of the writes does not matter, and a half
// that is absent leaves its string empty, so a role sent in a separate request would fail the
// caller's check.
ClassWrite classWriteOf(const QJsonObject& batch)
{
    ClassWrite found;
    for (const QJsonValue& value : batch.value("writes").toArray()) {
        const QJsonObject write = value.toObject();
        if (write.value("update").toString() == Kind::User) {
            found.role = write.value("set").toObject().value(Key::role).toString();
        } else if (write.value("create").toString() == Kind::Class) {
            found.classCode = write.value("data").toObject().value(Key::classCode).toString();
        }
    }
    return found;
}

// The teacher's role and the new class reach the store in one write. A code that another
// class took in the meantime is refused; another is drawn, and the code shown is the one
// stored.
TEST_F(ChooseRoleTest, TheTeachersRoleAndClassAreOneWriteAndATakenCodeIsDrawnAgain)
{
    auto* screen = openAs("teach@school.org", "Tom Reed");
    ASSERT_NE(screen, nullptr);
    StallingProxy proxy(server.url());
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    const auto teacher = ObjectStore::shared().sessionUser();
    ASSERT_TRUE(teacher);
    // Must be set before the subject is tapped, since that tap sends the batch.
    proxy.holdNext("POST /v1/batch");
    choose(screen, screen->teacherButton, "Algebra 1");
    AppHarness::tap(screen->subjectButton(ClassType::Math));
    // From here the request is on its way but has not reached the server, which opens the gap in
    // which another class can take the code.
    ASSERT_TRUE(AppHarness::waitUntil([&] { return !proxy.heldJson().isEmpty(); }));
    const ClassWrite held = classWriteOf(proxy.heldJson());
    EXPECT_EQ(held.role, Role::Teacher);
    ASSERT_EQ(held.classCode.size(), 5);
    // Takes the code the held request carries. This class has no teacher, so the query by teacher
    // further down does not count it.
    server.makeRecord(Kind::Class, {{Key::name, "Biology"},
                                    {Key::classCode, held.classCode},
                                    {Key::classType, ClassType::Science}});
    // Let through only after the other class is stored, so the server meets a code that is already
    // taken.
    proxy.release();

    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    const auto match = QRegularExpression("^Your class code: ([A-Z]{5})$").match(alert->title());
    ASSERT_TRUE(match.hasMatch()) << alert->title().toStdString();
    const QString code = match.captured(1);
    EXPECT_NE(code, held.classCode);
    const QList<Record> classes =
        server.findAll(Query(Kind::Class).whereEqual(Key::teacher, teacher));
    // One class, not two: the refused attempt must leave nothing behind when the second one
    // succeeds.
    ASSERT_EQ(classes.size(), 1);
    EXPECT_EQ(server.reload(classes.first()).text(Key::classCode), code);
    EXPECT_EQ(server.reload(teacher).text(Key::role), Role::Teacher);
    alert->pressButton("Ok");
    ASSERT_TRUE(app.waitForScreen("TeacherHome"));
    EXPECT_EQ(app.screenAs<TeacherHomeViewController>()->classCodeLabel->text(),
              "Class code: " + code);
}

// A write that is lost stores neither half: no role without its class, and the teacher can
// pick a subject again.
TEST_F(ChooseRoleTest, ALostClassWriteStoresNeitherTheRoleNorTheClass)
{
    auto* screen = openAs("teach@school.org", "Tom Reed");
    ASSERT_NE(screen, nullptr);
    StallingProxy proxy(server.url());
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    const QString teacherId = ObjectStore::shared().sessionUser().objectId();
    proxy.holdNext("POST /v1/batch");
    choose(screen, screen->teacherButton, "Algebra 1");
    AppHarness::tap(screen->subjectButton(ClassType::Math));
    ASSERT_TRUE(AppHarness::waitUntil([&] { return !proxy.heldJson().isEmpty(); }));
    proxy.refuse();

    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    // The batch went out and no answer came: the app cannot tell, and says so.
    EXPECT_EQ(alert->title(), FailureAlert::unknownOutcomeTitle);
    EXPECT_EQ(alert->message(),
              FailureAlert::unknownOutcome(QStringLiteral("your class was created")));
    alert->pressButton("Ok");
    EXPECT_TRUE(screen->subjectTypeView->isVisible());
    EXPECT_TRUE(screen->myClass.isNull());
    server.restartClient(); // past the proxy, and nothing kept in memory
    const Record stored =
        server.findAll(Query::userQuery().whereEqual(Key::objectId, teacherId)).value(0);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored.has(Key::role));
    EXPECT_TRUE(server.findAll(Query(Kind::Class).whereEqual(Key::teacher, stored)).isEmpty());
}

// Checks that a button exists for each of the six types, then takes one of them through to a class
// to see that the type and the typed name arrive there.
TEST_F(ChooseRoleTest, EverySubjectButtonNamesItsClassType)
{
    auto* screen = openAs("teach@school.org", "Tom Reed");
    ASSERT_NE(screen, nullptr);
    for (const auto& subject : {ClassType::English, ClassType::Science, ClassType::Math,
                                ClassType::History, ClassType::Art, ClassType::Other}) {
        ASSERT_NE(screen->subjectButton(subject), nullptr) << subject.toStdString();
    }
    choose(screen, screen->teacherButton, "Art Club");
    AppHarness::tap(screen->subjectButton(ClassType::Art));
    // The class is read from the screen only after the alert, which comes once the class is
    // stored.
    ASSERT_NE(AppHarness::waitForAlert(), nullptr);
    EXPECT_EQ(screen->myClass.text(Key::classType), ClassType::Art);
    EXPECT_EQ(screen->myClass.text(Key::name), "Art Club");
}

// One way of pressing Get Started too early, with the title of the alert that should answer it.
struct GetStartedCase
{
    // Becomes the last part of the test's name, where gtest accepts only letters, digits and
    // underscores.
    const char* name;
    int role; // 0 none, 1 student, 2 parent, 3 teacher
    const char* alertTitle;
};

// Adds the parameter to the role choice fixture, so these cases share its server, app and helpers.
class GetStartedAlerts : public ChooseRoleTest, public ::testing::WithParamInterface<GetStartedCase>
{
};

TEST_P(GetStartedAlerts, NamesWhatIsMissing)
{
    auto* screen = openAs("ann@school.org");
    ASSERT_NE(screen, nullptr);
    // Lines up with the role numbers of the cases: 0 gives nullptr and no tap, 2 gives the parent
    // button.
    const QList<Button*> roles{nullptr, screen->studentButton, screen->parentButton,
                               screen->teacherButton};
    if (auto* role = roles.at(GetParam().role)) {
        AppHarness::tap(role);
    }
    // Nothing has been typed, so with a role selected the empty field is what stops the user.
    AppHarness::tap(screen->getStartedButton);

    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), GetParam().alertTitle);
    EXPECT_EQ(alert->message(), "");
    EXPECT_EQ(alert->buttonTitles(), QStringList{"Ok"});
    alert->pressButton("Ok");
    AppHarness::settle();
    EXPECT_EQ(app.visibleScreenName(), "ChooseRole");
    EXPECT_FALSE(screen->subjectTypeView->isVisible());
    // A role tapped without its text must stay on the screen and not reach the account.
    EXPECT_FALSE(server.reload(ObjectStore::shared().sessionUser()).has(Key::role));
}

// The lambda names each instance after its case, for example
// Roles/GetStartedAlerts.NamesWhatIsMissing/student, instead of by its index.
INSTANTIATE_TEST_SUITE_P(
    Roles, GetStartedAlerts,
    ::testing::Values(GetStartedCase{"noRole", 0, "Please select a role."},
                      GetStartedCase{"student", 1, "Please enter your parent's email."},
                      GetStartedCase{"parent", 2, "Please enter your child's email."},
                      GetStartedCase{"teacher", 3, "Please enter your class name."}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ChooseRoleTest, RoleButtonsShowTheFieldUnderTheChosenRoleAndToggleBack)
{
    auto* screen = openAs("ann@school.org");
    ASSERT_NE(screen, nullptr);
    auto* field = screen->parenthoodTextfield;
    const QList<Button*> roles{screen->studentButton, screen->parentButton, screen->teacherButton};
    // The resting places of the buttons, which the later positions are measured from and which
    // must come back exactly.
    QList<QRect> before;
    for (auto* role : roles) {
        before << role->geometry();
    }
    EXPECT_FALSE(field->isVisible());
    app.screenshot("choose-role-empty");

    AppHarness::tap(screen->studentButton);
    EXPECT_TRUE(screen->studentButton->isSelected());
    EXPECT_EQ(Layer::find(screen->studentButton)->backgroundColor(), Palette::white());
    EXPECT_EQ(screen->studentButton->currentTitleColor(), Palette::black());
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->placeholder(), "your parent's email");
    EXPECT_EQ(field->placeholderColor(), Palette::white());
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge and 5
    // for the gap. A button at y 100 with height 40 has its bottom at 139 and the field at 145.
    EXPECT_EQ(field->y(), before[0].bottom() + 1 + 5);
    EXPECT_FALSE(screen->parentButton->isVisible());
    EXPECT_FALSE(screen->teacherButton->isVisible());
    // The buttons below make room even while hidden: with a field 30 high each moves down by 35.
    EXPECT_EQ(screen->parentButton->y(), before[1].y() + field->height() + 5);
    EXPECT_EQ(screen->teacherButton->y(), before[2].y() + field->height() + 5);
    AppHarness::typeInto(field, "mom@school.org");
    app.screenshot("choose-role-selected");

    // A second tap on the selected role undoes the choice and must restore the layout in full.
    AppHarness::tap(screen->studentButton);
    EXPECT_FALSE(screen->studentButton->isSelected());
    EXPECT_EQ(screen->studentButton->currentTitleColor(), Palette::white());
    EXPECT_FALSE(field->isVisible());
    for (int i = 0; i < roles.size(); ++i) {
        EXPECT_TRUE(roles[i]->isVisible());
        EXPECT_EQ(roles[i]->geometry(), before[i]);
    }
    EXPECT_EQ(field->text(), "mom@school.org"); // kept for a second look

    AppHarness::tap(screen->parentButton);
    EXPECT_EQ(field->placeholder(), "your child's email");
    // The one field moves to whichever role is chosen, so it now sits below the parent button and
    // only the teacher button has to give way.
    EXPECT_EQ(field->y(), before[1].bottom() + 1 + 5);
    EXPECT_EQ(screen->teacherButton->y(), before[2].y() + field->height() + 5);
    // Deselects the parent first, because the other role buttons are hidden while one is selected.
    AppHarness::tap(screen->parentButton);
    AppHarness::tap(screen->teacherButton);
    // Written with the field's height, so it puts the field 5 below the button only when the two
    // are equally high.
    EXPECT_EQ(field->y(), before[2].y() + field->height() + 5);
    // The field still holds the address typed earlier. It is emptied, then entered and left
    // without typing, so the hint is checked after an edit that left nothing.
    field->clear();
    AppHarness::typeInto(field, "");
    EXPECT_EQ(field->placeholder(), "your class name (e.g. Algebra 1)");
}

// The way out: log-in again, with the session ended, so a restart does not come back.
TEST_F(ChooseRoleTest, BackToLogInEndsTheSession)
{
    auto* screen = openAs("mom@school.org", "Mia Park");
    ASSERT_NE(screen, nullptr);
    // A role is selected but not submitted, so leaving is tried from a half-made choice.
    AppHarness::tap(screen->parentButton);
    AppHarness::tap(screen->logInButton);

    ASSERT_TRUE(app.waitForScreen("LogIn"));
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
    // Drops what the client holds in memory, so a session that had only been forgotten there, and
    // not ended, could come back at the next launch.
    server.restartClient();
    app.launch();
    // Pauses before looking, since waiting for LogIn would already succeed if it showed briefly on
    // the way to another screen.
    AppHarness::settle();
    EXPECT_EQ(app.visibleScreenName(), "LogIn");
}

} // namespace
