// The task screen and marking: what it shows in either state, the confirmation, the points
// that move (once, floored at 0, for the child of a parent's copy), the way back, and two
// phones marking at once.

#include "SecondPhone.h"
#include "StallingProxy.h"
#include "StudentWorkspace.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "student/CompletedTasksTableViewController.h"
#include "student/StudentTaskViewController.h"
#include "student/StudentTasksViewController.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"

namespace {

QDateTime inDays(int days)
{
    return QDateTime::currentDateTime().addDays(days);
}

QStringList names(const QList<Record>& tasks)
{
    QStringList shown;
    for (const Record& task : tasks) {
        shown << task.text(Key::name);
    }
    return shown;
}

} // namespace

class TaskMarkingTest : public StudentWorkspace
{
protected:
    // Opens the task from My Tasks (the uncompleted list) or from the completed list.
    StudentTaskViewController* openFromList(bool completed)
    {
        auto* list = openMyTasks();
        if (!list) {
            return nullptr;
        }
        if (!completed) {
            return openTask(list->tableView, {1, 0});
        }
        QTest::mouseClick(list->completedTasksButton, Qt::LeftButton);
        auto* done = waitForTop<CompletedTasksTableViewController>();
        return done ? openTask(done->tableView, {0, 0}) : nullptr;
    }
};

TEST_F(TaskMarkingTest, TheTaskScreenShowsTheTaskAndAsksBeforeMarking)
{
    struct Case
    {
        const char* name;
        bool completed;
        QString button;
        QString alertTitle;
        QString alertMessage;
        QString screenshot;
    };
    const QList<Case> cases = {
        {"not yet done", false, "Mark Complete", "Mark Complete?",
         "Are you sure you want to mark this task as complete?", "student-task"},
        {"done", true, "Mark Incomplete", "Mark Incomplete?",
         "You previously marked this task as complete. Are you sure you want to mark it as "
         "incomplete now?",
         "student-task-completed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record task = addTask(algebra, "Volcano model", inDays(3), "30");
        task.set(Key::description, QStringLiteral("Build a model volcano that erupts."));
        server.save(task);
        const Record copy = addCopy(task, ann, c.completed);

        auto* screen = openFromList(c.completed);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->title(), "Volcano model");
        EXPECT_EQ(screen->descriptionLabel->text(), "Build a model volcano that erupts.");
        EXPECT_EQ(screen->pointsLabel->text(), "30");
        EXPECT_EQ(screen->dateLabel->text(), inDays(3).toString("MM/dd"));
        EXPECT_EQ(screen->markCompleteButton->currentTitle(), c.button);
        Screenshot::save(window.get(), c.screenshot);

        QTest::mouseClick(screen->markCompleteButton, Qt::LeftButton);
        AlertView* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), c.alertTitle);
        EXPECT_EQ(alert->message(), c.alertMessage);
        EXPECT_EQ(alert->buttonTitles(), QStringList({"No", "Yes"}));
        EXPECT_EQ(alert->tag(), StudentTaskViewController::confirmationTag);
        // "No" leaves everything as it was.
        ASSERT_TRUE(alert->pressButton(QStringLiteral("No")));
        QTest::qWait(100);
        EXPECT_EQ(stack->topViewController(), screen);
        EXPECT_EQ(AlertView::visibleAlert(), nullptr);
        EXPECT_EQ(storedCompletion(copy), c.completed);
        EXPECT_EQ(storedPoints(annInAlgebra), 12);

        ASSERT_TRUE(server.remove(copy));
    }
}

TEST_F(TaskMarkingTest, ATaskWithoutDescriptionSaysSo)
{
    Record empty = addTask(algebra, "Empty", inDays(1));
    empty.set(Key::description, QString());
    server.save(empty);
    const Record absent = server.makeRecord(
        Kind::Task, {{Key::name, "Absent"}, {Key::points, "10"}, {Key::dueDate, inDays(1)}});
    for (const Record& task : {empty, absent}) {
        SCOPED_TRACE(task.text(Key::name).toStdString());
        auto* screen = new StudentTaskViewController;
        screen->task = task;
        screen->loadViewIfNeeded();
        EXPECT_EQ(screen->descriptionLabel->text(), "No description.");
        delete screen;
    }
}

// Each marking moves the task's points once, in the store, and goes back: one screen
// after marking complete; past the completed list, to My Tasks, after marking incomplete.
// The membership the app holds shows the store's points as soon as the marking is done.
TEST_F(TaskMarkingTest, MarkingMovesThePointsAndGoesBack)
{
    struct Case
    {
        const char* name;
        bool completed;
        QString points;
        int pointsBefore;
        int pointsAfter;
        QString overlay;
    };
    const QList<Case> cases = {
        {"complete, 10 on 12", false, "10", 12, 22, "Marking complete..."},
        {"incomplete, 10 from 3", true, "10", 3, 0, "Marking incomplete..."},
        {"complete, points no number", false, "lots", 12, 12, "Marking complete..."},
        {"incomplete, points no number", true, "lots", 12, 12, "Marking incomplete..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        annInAlgebra.set(Key::pointsEarned, c.pointsBefore);
        server.save(annInAlgebra);
        const Record task = addTask(algebra, c.name, inDays(2), c.points);
        const Record copy = addCopy(task, ann, c.completed);

        auto* screen = openFromList(c.completed);
        ASSERT_NE(screen, nullptr);
        QTest::mouseClick(screen->markCompleteButton, Qt::LeftButton);
        ASSERT_NE(waitForAlert(), nullptr);
        ASSERT_TRUE(AlertView::visibleAlert()->pressButton(QStringLiteral("Yes")));
        auto* overlay = screen->findChild<LoadingView*>();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->loadingText(), c.overlay);
        QPointer<StudentTaskViewController> guarded = screen;
        ASSERT_TRUE(QTest::qWaitFor([&] { return guarded.isNull(); }, 5000));

        auto* list = waitForReloadedList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(stack->viewControllers().size(), 2) << "back at My Tasks, position 1";
        EXPECT_EQ(annInAlgebra.integer(Key::pointsEarned), c.pointsAfter);
        EXPECT_EQ(storedCompletion(copy), !c.completed);
        EXPECT_EQ(storedPoints(annInAlgebra), c.pointsAfter);
        EXPECT_EQ(names(list->completedTasks), c.completed ? QStringList() : QStringList({c.name}));
        EXPECT_EQ(names(list->uncompletedTasks),
                  c.completed ? QStringList({c.name}) : QStringList());

        ASSERT_TRUE(server.remove(copy));
    }
}

// A parent's copy earns points for the child it names, in the task's class, and never for
// the parent.
TEST_F(TaskMarkingTest, AParentsMarkingMovesTheChildsPoints)
{
    const Record paulInAlgebra = addMember(algebra, paul, 5);
    const Record task = addTask(algebra, "Read together", inDays(2), "10");
    const Record copy = addCopy(task, paul, false, ann);
    addCopy(task, ann, false);
    logInAs(paulEmail);

    confirmMarking(openFromList(false));
    EXPECT_TRUE(storedCompletion(copy));
    EXPECT_EQ(storedPoints(annInAlgebra), 22);
    EXPECT_EQ(storedPoints(paulInAlgebra), 5);

    confirmMarking(openFromList(true));
    EXPECT_FALSE(storedCompletion(copy));
    EXPECT_EQ(storedPoints(annInAlgebra), 12);
    EXPECT_EQ(storedPoints(paulInAlgebra), 5);
}

// In a child's list the parent may open a task the parent holds no copy of: nothing is
// written, and the screen goes back all the same.
TEST_F(TaskMarkingTest, AParentWithoutACopyOfTheTaskChangesNothing)
{
    const Record task = addTask(algebra, "Worksheet", inDays(2), "10");
    const Record copy = addCopy(task, ann, false);
    logInAs(paulEmail);
    auto* list = openMyTasks(ann);
    ASSERT_NE(list, nullptr);
    confirmMarking(openTask(list->tableView, {1, 0}));
    ASSERT_EQ(waitForReloadedList(), list);
    EXPECT_FALSE(storedCompletion(copy));
    EXPECT_EQ(storedPoints(annInAlgebra), 12);
}

// Two phones mark two tasks of one class at the same moment: the store adds both.
TEST_F(TaskMarkingTest, TwoPhonesMarkingAtOnceBothCount)
{
    const Record mine = addTask(algebra, "Mine", inDays(1), "10");
    const Record theirs = addTask(algebra, "Theirs", inDays(2), "20");
    const Record myCopy = addCopy(mine, ann, false);
    const Record theirCopy = addCopy(theirs, ann, false);

    SecondPhone phone(server, annEmail, password, theirs.objectId(), false);
    ASSERT_TRUE(phone.start());
    auto* screen = openFromList(false);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->task, mine);
    QTest::mouseClick(screen->markCompleteButton, Qt::LeftButton);
    ASSERT_NE(waitForAlert(), nullptr);
    phone.go();
    ASSERT_TRUE(AlertView::visibleAlert()->pressButton(QStringLiteral("Yes")));
    QPointer<StudentTaskViewController> guarded = screen;
    ASSERT_TRUE(QTest::qWaitFor([&] { return guarded.isNull(); }, 5000));
    ASSERT_TRUE(phone.waitForMarked());

    EXPECT_EQ(storedPoints(annInAlgebra), 12 + 10 + 20);
    EXPECT_TRUE(storedCompletion(myCopy));
    EXPECT_TRUE(storedCompletion(theirCopy));
}

// The task was marked on another phone after this one showed it: marking it again here
// changes nothing, and the list then shows it completed.
TEST_F(TaskMarkingTest, AStaleScreenMarkingAnAlreadyMarkedCopyMovesNoPoints)
{
    const Record task = addTask(algebra, "Twice", inDays(1), "10");
    const Record copy = addCopy(task, ann, false);
    auto* screen = openFromList(false);
    ASSERT_NE(screen, nullptr);

    SecondPhone phone(server, annEmail, password, task.objectId(), false);
    ASSERT_TRUE(phone.start());
    phone.go();
    ASSERT_TRUE(phone.waitForMarked());
    ASSERT_EQ(server.reload(annInAlgebra).integer(Key::pointsEarned), 22);

    confirmMarking(screen);
    auto* list = waitForReloadedList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(storedPoints(annInAlgebra), 22);
    EXPECT_TRUE(storedCompletion(copy));
    EXPECT_EQ(names(list->completedTasks), QStringList({"Twice"}));
}

// The write does not reach the store (the connection drops under it): neither the flag nor
// the points change, the person reads why and stays, nothing is left for a later save of the
// copy to send, and marking again once the store is back moves the points once.
TEST_F(TaskMarkingTest, AWriteThatIsLostChangesNothingAndSaysWhy)
{
    const Record task = addTask(algebra, "Lost", inDays(1), "10");
    const Record copy = addCopy(task, ann, false);
    StallingProxy proxy(server.url());
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    auto* screen = openFromList(false);
    ASSERT_NE(screen, nullptr);
    proxy.holdNext("POST /v1/batch");
    QTest::mouseClick(screen->markCompleteButton, Qt::LeftButton);
    ASSERT_NE(waitForAlert(), nullptr);
    ASSERT_TRUE(AlertView::visibleAlert()->pressButton(QStringLiteral("Yes")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy.isHolding(); }));
    proxy.refuse();

    ASSERT_TRUE(QTest::qWaitFor([] {
        AlertView* alert = AlertView::visibleAlert();
        return alert && alert->buttonTitles() == QStringList({"Ok"});
    }));
    AlertView* failure = AlertView::visibleAlert();
    // The connection was cut with the marking on it: whether it was stored is not known.
    EXPECT_EQ(failure->title(), FailureAlert::unknownOutcomeTitle);
    EXPECT_EQ(failure->message(),
              FailureAlert::unknownOutcome(QStringLiteral("the task was marked complete")));
    EXPECT_EQ(screen->findChild<LoadingView*>(), nullptr);
    EXPECT_EQ(stack->topViewController(), screen);
    failure->pressButton(QStringLiteral("Ok"));
    proxy.resume();
    const Record shownCopy =
        server.findAll(Query(Kind::TaskCompletion).whereEqual(Key::objectId, copy.objectId()))
            .value(0);
    EXPECT_FALSE(storedCompletion(shownCopy));
    EXPECT_EQ(
        server.findAll(Query(Kind::ClassMember).whereEqual(Key::objectId, annInAlgebra.objectId()))
            .value(0)
            .integer(Key::pointsEarned),
        12);

    confirmMarking(screen);
    EXPECT_TRUE(storedCompletion(shownCopy));
    EXPECT_EQ(
        server.findAll(Query(Kind::ClassMember).whereEqual(Key::objectId, annInAlgebra.objectId()))
            .value(0)
            .integer(Key::pointsEarned),
        22);
}
