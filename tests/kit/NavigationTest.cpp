// Screens reload their lists in viewWillAppear and hand records over in prepareForSegue,
// so the order of these calls is what these tests pin down.
#include "kit/BarButtonItem.h"
#include "kit/NavigationBar.h"
#include "kit/NavigationController.h"
#include "kit/NavigationItem.h"
#include "kit/Storyboard.h"
#include "kit/StoryboardSegue.h"
#include "kit/Timing.h"
#include "kit/ViewController.h"
#include "kit/Window.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Writes each appearance call as "name:event" into a log that several screens share, so one list
// shows the order across screens, such as "A:willDisappear" before "B:willAppear". The log is
// borrowed through a plain pointer and has to outlive the screens.
class RecordingScreen : public ViewController
{
public:
    RecordingScreen(QString screenName, QStringList* events)
        : name(std::move(screenName)), log(events)
    {}

    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void prepareForSegue(StoryboardSegue& segue, QObject*) override
    {
        note("prepare " + segue.identifier());
        // Null when the destination is of another class; then the event is logged and nothing is
        // handed over.
        if (auto* next = segue.destinationAs<RecordingScreen>()) {
            next->handedOver = name;
            // Asked at this very moment because the view will be loaded by the time a test can
            // look.
            next->loadedWhenPrepared = next->isViewLoaded();
        }
    }

    QString name;
    QStringList* log;
    QString handedOver;
    // Starts as true so that a test expecting false passes only if prepareForSegue really ran and
    // found the view not yet loaded.
    bool loadedWhenPrepared = true;
    // What had been handed over when viewDidLoad ran. It stays empty if the hand-over came after
    // loading, even though handedOver itself is filled by then.
    QString handedOverAtLoad;

private:
    void note(const QString& event)
    {
        if (event == "load") {
            handedOverAtLoad = handedOver;
        }
        log->append(name + ":" + event);
    }
};

// Gives each test fast animations and an empty storyboard. Both settings are global to the
// process, so they are put back afterwards; otherwise a segue or a speed from one test would reach
// the next.
class NavigationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shortens the transitions so far that the 30 ms of settle() are enough for them to end.
        Timing::setSpeed(1000);
        Storyboard::main().clear();
    }
    void TearDown() override
    {
        // The makers that tests register capture the fixture, so they must be dropped before it is
        // destroyed.
        Storyboard::main().clear();
        Timing::setSpeed(1);
    }

    // Lets queued appearance calls and scaled animations finish.
    void settle() { QTest::qWait(30); }

    // A member rather than a local of the test, so it is still there when the test's window and
    // screens are torn down.
    QStringList log;
};

TEST_F(NavigationTest, PushAndPopCallEveryAppearanceStepOnceInOrder)
{
    Window window;
    auto* first = new RecordingScreen("A", &log);
    auto* stack = new NavigationController(first);
    window.setRootViewController(stack);
    settle();
    // Putting the stack into the window is enough to load and show its root; the test calls
    // nothing on the screen itself.
    EXPECT_EQ(log, QStringList({"A:load", "A:willAppear", "A:didAppear"}));

    log.clear();
    auto* second = new RecordingScreen("B", &log);
    stack->pushViewController(second, true);
    // The will-calls come at once; the did-calls only after the transition.
    EXPECT_EQ(log, QStringList({"B:load", "A:willDisappear", "B:willAppear"}));
    settle();
    EXPECT_EQ(log, QStringList({"B:load", "A:willDisappear", "B:willAppear", "A:didDisappear",
                                "B:didAppear"}));
    EXPECT_EQ(stack->topViewController(), second);
    EXPECT_EQ(second->navigationController(), stack);

    log.clear();
    // A QPointer turns null when its object is deleted, so it can be asked about the popped screen
    // later, when the plain pointer second may no longer be followed.
    QPointer<ViewController> popped = second;
    // The popped screen is returned at once, but it is gone after settle(). A caller that wants to
    // use it has to do so before the transition ends.
    EXPECT_EQ(stack->popViewControllerAnimated(true), second);
    settle();
    // The uncovered screen appears again without loading again; the popped one is deleted.
    EXPECT_EQ(log,
              QStringList({"B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear"}));
    EXPECT_TRUE(popped.isNull());
    EXPECT_EQ(stack->viewControllers(), QList<ViewController*>{first});
}

// While a screen slides away its controls take no tap and no key: the person has left it.
// Once it is back, they act again.
TEST_F(NavigationTest, ALeavingScreenTakesNoInput)
{
    Window window;
    window.show();
    auto* first = new RecordingScreen("A", &log);
    auto* stack = new NavigationController(first);
    window.setRootViewController(stack);
    int taps = 0;
    auto* button = new QPushButton("Go", first);
    button->setGeometry(20, 100, 100, 40);
    button->show();
    QObject::connect(button, &QPushButton::clicked, [&taps] { ++taps; });
    settle();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    Timing::setSpeed(1); // a transition long enough to tap into
    stack->pushViewController(new RecordingScreen("B", &log), true);
    // Makes sure that the tap and the key below fall into the transition. Had it already ended,
    // they would test a hidden screen instead of a leaving one.
    ASSERT_EQ(first->appearance(), ViewController::Appearance::Disappearing);
    QTest::mouseClick(button, Qt::LeftButton);
    // Space clicks a focused QPushButton, so the keyboard is tried as well as the mouse; the count
    // must stay at 1 after both.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(taps, 1);
    Timing::setSpeed(1000);
    // The pop may come while B is still sliding in. A must nevertheless be fully back after
    // settle(), which the next assertion checks before the last tap.
    stack->popViewControllerAnimated(false);
    settle();
    ASSERT_EQ(first->appearance(), ViewController::Appearance::Appeared);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(taps, 2);
}

TEST_F(NavigationTest, QuickSuccessiveTransitionsKeepCallsPaired)
{
    Window window;
    auto* stack = new NavigationController(new RecordingScreen("A", &log));
    window.setRootViewController(stack);
    settle();
    log.clear();
    stack->pushViewController(new RecordingScreen("B", &log), true);
    stack->pushViewController(new RecordingScreen("C", &log), true); // before B has appeared
    settle();
    // The second push waits for the first to finish: C loads only after "B:didAppear". Each
    // will-call therefore gets its did-call before the next transition begins, and B goes through
    // a full appearance although it was covered right away.
    EXPECT_EQ(log, QStringList({"B:load", "A:willDisappear", "B:willAppear", "A:didDisappear",
                                "B:didAppear", "C:load", "B:willDisappear", "C:willAppear",
                                "B:didDisappear", "C:didAppear"}));
    log.clear();
    auto screens = stack->viewControllers();
    ASSERT_EQ(screens.size(), 3);
    // Goes from C past B straight to A, so two screens leave the stack in one transition.
    stack->popToViewController(screens.at(0), false);
    settle();
    // B was already hidden: only the top and the destination are told.
    EXPECT_EQ(log,
              QStringList({"C:willDisappear", "A:willAppear", "C:didDisappear", "A:didAppear"}));
}

TEST_F(NavigationTest, SeguePreparesTheDestinationBeforeItLoads)
{
    Storyboard::main().registerSegue("toNext", SegueStyle::Push,
                                     [this] { return new RecordingScreen("B", &log); });
    Window window;
    auto* first = new RecordingScreen("A", &log);
    window.setRootViewController(new NavigationController(first));
    settle();
    log.clear();

    first->performSegue("toNext", first);
    settle();
    auto* next = dynamic_cast<RecordingScreen*>(first->navigationController()->topViewController());
    ASSERT_NE(next, nullptr);
    // The first entry is the source's prepare call, ahead of "B:load". This order lets viewDidLoad
    // of the destination already use the record it was handed.
    EXPECT_EQ(log.first(), "A:prepare toNext");
    EXPECT_FALSE(next->loadedWhenPrepared);
    // The same rule seen from the destination: A's name was there when its viewDidLoad ran, not
    // merely at the end.
    EXPECT_EQ(next->handedOverAtLoad, "A");
}

// One identifier, two destinations: screens of the registered class go to their own,
// every other screen to the common one.
TEST_F(NavigationTest, SegueRegisteredForASourceClassLeadsElsewhereFromThatClassOnly)
{
    Storyboard::main().registerSegue("toNext", SegueStyle::Present,
                                     [this] { return new RecordingScreen("Common", &log); });
    Storyboard::main().registerSegueFrom<NavigationController>(
        "toNext", SegueStyle::Present, [this] { return new RecordingScreen("Own", &log); });
    Window window;
    auto* first = new RecordingScreen("A", &log);
    auto* stack = new NavigationController(first);
    window.setRootViewController(stack);
    settle();

    const auto nameOf = [](ViewController* screen) {
        auto* recording = dynamic_cast<RecordingScreen*>(screen);
        return recording ? recording->name : QStringLiteral("<none>");
    };
    // The source argument decides: first is a RecordingScreen and gets the common destination,
    // while the stack is a NavigationController and gets its own, under the same identifier.
    EXPECT_EQ(nameOf(Storyboard::main().perform("toNext", first, nullptr)), "Common");
    EXPECT_EQ(nameOf(Storyboard::main().perform("toNext", stack, nullptr)), "Own");
    Storyboard::main().clear();
    // Clearing removes the registration for the source class too, and an identifier that leads
    // nowhere gives null.
    EXPECT_EQ(Storyboard::main().perform("toNext", stack, nullptr), nullptr);
}

TEST_F(NavigationTest, PresentedStackCoversAndUncoversTheScreenBelow)
{
    Storyboard::main().registerSegue("toHome", SegueStyle::Present,
                                     [this] { return new RecordingScreen("H", &log); });
    Window window;
    auto* login = new RecordingScreen("L", &log);
    window.setRootViewController(new NavigationController(login));
    settle();
    log.clear();

    login->performSegue("toHome", login);
    settle();
    // H is loaded before L is told that it will disappear, and both did-calls wait for the
    // transition, just as with a push.
    EXPECT_EQ(log, QStringList({"L:prepare toHome", "H:load", "L:willDisappear", "H:willAppear",
                                "L:didDisappear", "H:didAppear"}));
    ViewController* home = window.visibleViewController();
    ASSERT_NE(home, nullptr);
    // The cast is unchecked; it holds because every screen made in this test is a RecordingScreen.
    EXPECT_EQ(static_cast<RecordingScreen*>(home)->name, "H");
    // The destination sits at the root of its own stack.
    ASSERT_NE(home->navigationController(), nullptr);
    EXPECT_EQ(home->navigationController()->viewControllers().size(), 1);

    log.clear();
    // The presented screen dismisses itself. L then appears again without a second "L:load", since
    // it was only covered.
    home->dismissViewController(true);
    settle();
    EXPECT_EQ(log,
              QStringList({"H:willDisappear", "L:willAppear", "H:didDisappear", "L:didAppear"}));
    EXPECT_EQ(window.visibleViewController(), login);
}

TEST_F(NavigationTest, RootSegueReplacesEverythingWithAFreshScreen)
{
    Storyboard::main().registerSegue("toHome", SegueStyle::Present,
                                     [this] { return new RecordingScreen("H", &log); });
    Storyboard::main().registerSegue("toLogIn", SegueStyle::Root,
                                     [this] { return new RecordingScreen("L2", &log); });
    Window window;
    // Held in a QPointer because the root segue below deletes this screen and the test asks about
    // it afterwards.
    QPointer<RecordingScreen> login = new RecordingScreen("L", &log);
    window.setRootViewController(new NavigationController(login));
    settle();
    login->performSegue("toHome", login);
    settle();
    auto* home = window.visibleViewController();
    log.clear();

    home->performSegue("toLogIn", home);
    settle();
    // L is missing from this list: H already covered it, so it had disappeared earlier and gets no
    // further call although it is deleted here.
    EXPECT_EQ(log, QStringList({"H:prepare toLogIn", "L2:load", "H:willDisappear", "L2:willAppear",
                                "H:didDisappear", "L2:didAppear"}));
    // One entry is left, so neither the old root nor the presented H remains underneath.
    EXPECT_EQ(window.presentedViewControllers().size(), 1);
    EXPECT_TRUE(login.isNull()); // the old log-in screen is gone, not reused
    EXPECT_EQ(static_cast<RecordingScreen*>(window.visibleViewController())->name, "L2");
}

TEST_F(NavigationTest, UnknownSegueDoesNothing)
{
    Window window;
    auto* first = new RecordingScreen("A", &log);
    window.setRootViewController(new NavigationController(first));
    settle();
    log.clear();
    first->performSegue("toNowhere", first);
    settle();
    // Not even prepareForSegue is called for an unknown identifier, so a screen need not expect
    // one there.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(window.visibleViewController(), first);
}

TEST_F(NavigationTest, BarShowsTitleBackButtonAndItemsOfTheTopScreen)
{
    Window window;
    auto* first = new RecordingScreen("A", &log);
    first->setTitle("Tasks");
    auto* stack = new NavigationController(first);
    window.setRootViewController(stack);
    auto* second = new RecordingScreen("B", &log);
    second->setTitle("Task");
    int added = 0;
    second->navigationItem()->setRightBarButtonItem(
        new BarButtonItem(BarButtonItem::SystemItem::Add, [&added] { ++added; }));
    stack->pushViewController(second, false);
    settle();

    // One bar serves the whole stack: the same pointer is read for B's title here and for A's
    // after going back.
    NavigationBar* bar = stack->navigationBar();
    EXPECT_EQ(bar->title(), "Task");
    ASSERT_NE(bar->backButton(), nullptr);
    ASSERT_NE(bar->rightButton(), nullptr);
    QTest::mouseClick(bar->rightButton(), Qt::LeftButton);
    EXPECT_EQ(added, 1);

    second->setTitle("Edit Task"); // a later title change shows at once
    EXPECT_EQ(bar->title(), "Edit Task");

    // A click on the back button has the effect of a pop, so no screen has to handle it.
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(stack->topViewController(), first);
    EXPECT_EQ(bar->title(), "Tasks");
    // Null at the root, where there is nothing to go back to; code using the back button has to
    // check for that.
    EXPECT_EQ(bar->backButton(), nullptr);
}

TEST_F(NavigationTest, BarButtonThatPushesAScreenWithItsOwnItemsIsTappedOnce)
{
    // The tapped button belongs to the screen that is covered by its own action.
    Storyboard::main().registerSegue("toNext", SegueStyle::Push, [this] {
        auto* next = new RecordingScreen("B", &log);
        next->navigationItem()->setRightBarButtonItem(new BarButtonItem("Save", [] {}));
        return next;
    });
    Window window;
    window.show();
    auto* first = new RecordingScreen("A", &log);
    auto* stack = new NavigationController(first);
    int taps = 0;
    // The push starts inside the button's own click, and it makes the bar exchange "+" for "Save".
    // The bar must get through replacing a button that is still handling its click, and the same
    // click must not reach the new one.
    first->navigationItem()->setRightBarButtonItem(new BarButtonItem("+", [first, &taps] {
        ++taps;
        first->performSegue("toNext", first);
    }));
    window.setRootViewController(stack);
    settle();

    QTest::mouseClick(stack->navigationBar()->rightButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(taps, 1);
    ASSERT_EQ(stack->viewControllers().size(), 2);
    auto* next = static_cast<RecordingScreen*>(stack->topViewController());
    EXPECT_EQ(next->handedOverAtLoad, "A");
    auto* save = qobject_cast<QAbstractButton*>(stack->navigationBar()->rightButton());
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), "Save");
}

} // namespace
