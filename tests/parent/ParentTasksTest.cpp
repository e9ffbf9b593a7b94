// The parent's own tasks, opened from the home's "My Tasks", and the history of a child's
// points, opened from the child's task list.

#include "ParentWorkspace.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/CollectionView.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "parent/ParentHomeViewController.h"
#include "student/StudentTaskViewController.h"
#include "student/StudentTasksViewController.h"
#include "views/PointsHistoryViewController.h"

#include <QDateTime>

// Drives the parent's side of the task screens by taps and clicks, then checks both what the
// screens show and what the store holds. SetUp makes the shared records and leaves the parent
// signed in. Each test calls openHome before it touches the home or the stack, then acts on a
// screen and asks waitForTop or waitForLoadedList for the one that comes up. The same list screen
// serves parent and child, and its student field tells whose list it is. A marked task is followed
// into the lists, the parent's completion record and Kim's membership record, where the points go
// from 0 to 10.
class ParentTasksTest : public ParentWorkspace
{
protected:
    // Kim, linked to the parent, in Tess's class "Algebra 1" with no points yet; a task
    // for parents only, whose copy is the parent's, and one for students only, Kim's.
    void SetUp() override
    {
        // The base goes first: it registers the segue table and speeds up the timers before any
        // screen is opened.
        ParentWorkspace::SetUp();
        // The order matters here. Signing Kim up takes the session, so the parent has to sign up
        // last to be the one the home opens for. Kim and Tess must also exist before makeClass and
        // join run, since those read the teacher and kim fields.
        kim = signUpChild(QStringLiteral("kim@home.org"), QStringLiteral("Kim Park"));
        teacher = server.signUp(
            QStringLiteral("tess@school.org"), password,
            {{Key::fullName, QStringLiteral("Tess Teacher")}, {Key::role, Role::Teacher}});
        algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
        kimInAlgebra = join(algebra);
        tripForm = addTask(algebra, QStringLiteral("Sign the trip form"), false, true);
        essay = addTask(algebra, QStringLiteral("Essay"), true, false);
        signUpParent();
        link(parent, kim);
        // This copy names two people: the parent as asignee, who marks it, and Kim as theStudent,
        // whose points then change. It shows up both in "My Tasks" and in Kim's list. Kim's copy
        // of the essay below has only an asignee.
        parentsCopy =
            server.makeRecord(Kind::TaskCompletion, {{Key::task, QVariant::fromValue(tripForm)},
                                                     {Key::asignee, QVariant::fromValue(parent)},
                                                     {Key::theStudent, QVariant::fromValue(kim)},
                                                     {Key::isCompleted, false}});
        server.makeRecord(Kind::TaskCompletion, {{Key::task, QVariant::fromValue(essay)},
                                                 {Key::asignee, QVariant::fromValue(kim)},
                                                 {Key::isCompleted, false}});
    }

    Record makeClass(const QString& name, const QString& code)
    {
        return server.makeRecord(Kind::Class, {{Key::name, name},
                                               {Key::teacher, QVariant::fromValue(teacher)},
                                               {Key::classCode, code},
                                               {Key::classType, ClassType::Math}});
    }

    // Enrols Kim, whoever else has signed up. The points live on this membership record and not on
    // the child, so a child in two classes has two counts, each starting at 0.
    Record join(const Record& theClass)
    {
        return server.makeRecord(Kind::ClassMember, {{Key::theClass, QVariant::fromValue(theClass)},
                                                     {Key::theStudent, QVariant::fromValue(kim)},
                                                     {Key::pointsEarned, 0}});
    }

    // The points are text here, "10", while the membership counts in whole numbers: marking the
    // task must take pointsEarned from 0 to 10. The due date is set three days ahead, so the task
    // isn't overdue while a test runs.
    Record addTask(const Record& theClass, const QString& name, bool forStudents, bool forParents)
    {
        return server.makeRecord(Kind::Task,
                                 {{Key::name, name},
                                  {Key::myClass, QVariant::fromValue(theClass)},
                                  {Key::teacher, QVariant::fromValue(teacher)},
                                  {Key::points, QStringLiteral("10")},
                                  {Key::forStudents, forStudents},
                                  {Key::forParents, forParents},
                                  {Key::dueDate, QDateTime::currentDateTimeUtc().addDays(3)}});
    }

    // Polls until the top of the stack is a Screen that has finished appearing, and gives nullptr
    // when the time runs out. The cast yields null for a screen of another type, so the wait
    // simply goes on while the old screen is still on top.
    template <typename Screen> Screen* waitForTop()
    {
        Screen* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = dynamic_cast<Screen*>(stack->topViewController());
                return found && found->appearance() == ViewController::Appearance::Appeared;
            },
            TestServer::waitMs);
        // On a timeout found may still point to a screen that is only partly shown, so the result
        // of the wait decides and not the pointer.
        return shown ? found : nullptr;
    }

    // Waits twice, each time for up to waitMs: first for the list to appear, then for its tasks to
    // load. A list that appears but doesn't load also gives nullptr, so callers need just one null
    // check.
    StudentTasksViewController* waitForLoadedList()
    {
        auto* list = waitForTop<StudentTasksViewController>();
        if (list && !QTest::qWaitFor([&] { return list->hasLoadedTasks; }, TestServer::waitMs)) {
            return nullptr;
        }
        return list;
    }

    static QStringList names(const QList<Record>& tasks)
    {
        QStringList shown;
        for (const Record& task : tasks) {
            shown << task.text(Key::name);
        }
        return shown;
    }

    // Flattens section 0 into one string for each row. The separator is added only when there is
    // detail text, so a row "Essay" with the detail "+10" reads "Essay | +10", and a row without
    // detail is its title alone.
    static QStringList rows(TableView* table)
    {
        QStringList shown;
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            TableViewCell* cell = table->cellForRowAtIndexPath({0, row});
            const QString detail = cell->detailTextLabel()->text();
            shown << cell->textLabel()->text() + (detail.isEmpty() ? QString() : " | " + detail);
        }
        return shown;
    }

    // The child's list, opened by tapping the child on the home.
    StudentTasksViewController* openKimsList()
    {
        // Going back to the root first lets this be called from any depth of the stack. It is done
        // without animation, so the home is on top before the tap. Item 0 is Kim, the only linked
        // child; the grid's last item is "Add Child".
        stack->popToRootViewControllerAnimated(false);
        home->collectionView->tapItemAtIndexPath(IndexPath::forItem(0, 0));
        return waitForLoadedList();
    }

    Record kim;
    Record teacher;
    Record algebra;
    // Kim's membership in "Algebra 1", kept so that tests can read back the points after a task is
    // marked.
    Record kimInAlgebra;
    Record tripForm;
    Record essay;
    Record parentsCopy;
};

// "My Tasks" on the home lists the parent's own copies, not the child's; the parent marks
// one there, and the child's points in the task's class move with it, which the child's
// history then shows.
TEST_F(ParentTasksTest, MyTasksOnTheHomeListsTheParentsOwnCopiesToMark)
{
    ASSERT_NE(openHome(), nullptr);
    EXPECT_EQ(home->myTasksButton->currentTitle(), "My Tasks");
    EXPECT_TRUE(home->myTasksButton->isVisible());
    QTest::mouseClick(home->myTasksButton, Qt::LeftButton);
    auto* mine = waitForLoadedList();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->title(), "My Tasks");
    // The parent takes the place of the student in this list, which is why it holds the parent's
    // copy and leaves the essay out.
    EXPECT_EQ(mine->student, parent);
    EXPECT_EQ(names(mine->uncompletedTasks), QStringList({"Sign the trip form"}));
    EXPECT_EQ(mine->pointsHistoryButton, nullptr); // the parent's own points are the child's
    Screenshot::save(window.get(), QStringLiteral("parent-my-tasks"));

    // Section 1 holds the uncompleted tasks in the order of uncompletedTasks, so {1, 0} is the
    // trip form.
    mine->tableView->tapRowAtIndexPath({1, 0});
    auto* task = waitForTop<StudentTaskViewController>();
    ASSERT_NE(task, nullptr);
    QTest::mouseClick(task->markCompleteButton, Qt::LeftButton);
    // The click alone doesn't mark the task: a question comes up first, and "Yes" is what carries
    // it out and leads back to the list.
    ASSERT_TRUE(QTest::qWaitFor([] { return AlertView::visibleAlert() != nullptr; }));
    ASSERT_TRUE(AlertView::visibleAlert()->pressButton(QStringLiteral("Yes")));
    mine = waitForLoadedList();
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->uncompletedTasks.isEmpty());
    EXPECT_EQ(names(mine->completedTasks), QStringList({"Sign the trip form"}));
    // parentsCopy was made before the marking, so the record is read again from the store to see
    // its new state. The same goes for the membership and its points.
    EXPECT_TRUE(server.reload(parentsCopy).boolean(Key::isCompleted));
    EXPECT_EQ(server.reload(kimInAlgebra).integer(Key::pointsEarned), 10);

    auto* kims = openKimsList();
    ASSERT_NE(kims, nullptr);
    EXPECT_EQ(kims->student, kim);
    // The trip form is completed by now, so only the essay is left here, still unmarked.
    EXPECT_EQ(names(kims->uncompletedTasks), QStringList({"Essay"}));
    ASSERT_NE(kims->pointsHistoryButton, nullptr);
    QTest::mouseClick(kims->pointsHistoryButton, Qt::LeftButton); // one class: no question
    auto* history = waitForTop<PointsHistoryViewController>();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->hasLoadedEntries; }, TestServer::waitMs));
    // The row is built by rows(): the task's name, the separator, then the detail with the points,
    // the reason and today's date in local time.
    EXPECT_EQ(rows(history->tableView),
              QStringList({"Sign the trip form | +10 · Task done · " +
                           QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy"))}));
    EXPECT_EQ(history->tableView->headerTitleForSection(0), "Algebra 1: 10 points now");
}

// A child's list, as the parent sees it, is named for the child and holds the parent's own
// task for the child beside the child's tasks: the parent marks the one and it moves to the
// completed list there; the child's own task is the child's to mark.
TEST_F(ParentTasksTest, AChildsListIsTheChildsAndTheParentsMarkingMovesItsTask)
{
    ASSERT_NE(openHome(), nullptr);
    auto* kims = openKimsList();
    ASSERT_NE(kims, nullptr);
    EXPECT_EQ(kims->title(), "Kim's Tasks");
    // The order matters below, where tasks are tapped by position: the parent's task is row 0 and
    // the essay row 1.
    EXPECT_EQ(names(kims->uncompletedTasks), QStringList({"Sign the trip form", "Essay"}));

    kims->tableView->tapRowAtIndexPath({1, 1}); // the essay: Kim's own copy
    auto* essayScreen = waitForTop<StudentTaskViewController>();
    ASSERT_NE(essayScreen, nullptr);
    EXPECT_EQ(essayScreen->nameLabel->text(), "Essay");
    EXPECT_TRUE(essayScreen->markCompleteButton->isHidden());
    stack->popViewControllerAnimated(false);
    // The pop uncovers the list again. Fetching it anew waits until it has fully appeared and
    // loaded before the next tap.
    kims = waitForLoadedList();
    ASSERT_NE(kims, nullptr);

    kims->tableView->tapRowAtIndexPath({1, 0});
    auto* task = waitForTop<StudentTaskViewController>();
    ASSERT_NE(task, nullptr);
    EXPECT_FALSE(task->markCompleteButton->isHidden());
    QTest::mouseClick(task->markCompleteButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return AlertView::visibleAlert() != nullptr; }));
    ASSERT_TRUE(AlertView::visibleAlert()->pressButton(QStringLiteral("Yes")));
    kims = waitForLoadedList();
    ASSERT_NE(kims, nullptr);
    // The loaded flag by itself doesn't show that the marked task has moved, so the wait also asks
    // for one completed task before the lists are compared.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return kims->hasLoadedTasks && kims->completedTasks.size() == 1; }));
    EXPECT_EQ(names(kims->uncompletedTasks), QStringList({"Essay"}));
    EXPECT_EQ(names(kims->completedTasks), QStringList({"Sign the trip form"}));
    EXPECT_TRUE(server.reload(parentsCopy).boolean(Key::isCompleted));
    EXPECT_EQ(server.reload(kimInAlgebra).integer(Key::pointsEarned), 10);
}

// A child in two classes: the parent picks the class whose points to read.
TEST_F(ParentTasksTest, AChildInTwoClassesHasTheClassChosen)
{
    // Joined with 0 points and given no tasks, so its history has nothing to list. Picking this
    // class and not the first one shows that the choice is what decides the history opened.
    const Record history = makeClass(QStringLiteral("History"), QStringLiteral("HISTO"));
    join(history);
    ASSERT_NE(openHome(), nullptr);
    auto* kims = openKimsList();
    ASSERT_NE(kims, nullptr);
    ASSERT_NE(kims->pointsHistoryButton, nullptr);
    QTest::mouseClick(kims->pointsHistoryButton, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return AlertView::visibleAlert() != nullptr; }, TestServer::waitMs));
    AlertView* question = AlertView::visibleAlert();
    EXPECT_EQ(question->title(), "Points history");
    EXPECT_EQ(question->message(), "Which of Kim's classes?");
    EXPECT_EQ(question->buttonTitles(), QStringList({"Cancel", "Algebra 1", "History"}));
    Screenshot::save(window.get(), QStringLiteral("parent-points-history-choice"));
    ASSERT_TRUE(question->pressButton(QStringLiteral("History")));

    auto* shown = waitForTop<PointsHistoryViewController>();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->hasLoadedEntries; }, TestServer::waitMs));
    // The history screen is given a membership, so the class is reached through its theClass
    // reference and compared by id.
    EXPECT_EQ(shown->classMember.reference(Key::theClass).objectId(), history.objectId());
    // An empty history still has one row, a message without detail text, so rows() adds no
    // separator.
    EXPECT_EQ(rows(shown->tableView), QStringList({"No points yet."}));
}
