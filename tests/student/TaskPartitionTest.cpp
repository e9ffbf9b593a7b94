// The task partition as "My Tasks" shows it: a person's copies sorted into overdue,
// uncompleted and completed by their flag and due date, each by due date; the filter
// class; tasks that cannot be loaded; the completed list handed on; loads of earlier
// appearances; and the whole list in one round trip to the store.

#include "StudentWorkspace.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Palette.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "student/CompletedTasksTableViewController.h"
#include "student/StudentTaskViewController.h"
#include "student/StudentTasksViewController.h"
#include "views/FailureAlert.h"

namespace {

using Rows = QList<QPair<QString, QString>>;

QDateTime inSeconds(qint64 seconds)
{
    return QDateTime::currentDateTime().addSecs(seconds);
}

// Noon, local time, on a day of last year.
QDateTime lastYear(int month, int day)
{
    return QDateTime(QDate(QDate::currentDate().year() - 1, month, day), QTime(12, 0));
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

class TaskPartitionTest : public StudentWorkspace
{
};

TEST_F(TaskPartitionTest, APersonWithoutTasksSeesNoneInBothSections)
{
    auto* list = startMyTasks();
    ASSERT_NE(list, nullptr);
    // Until the copies are in: one section, one row, and nowhere to go.
    ASSERT_FALSE(list->hasLoadedTasks);
    EXPECT_EQ(list->title(), "My Tasks");
    EXPECT_EQ(list->tableView->numberOfSections(), 1);
    EXPECT_EQ(list->tableView->headerTitleForSection(0), "Overdue Tasks");
    EXPECT_EQ(rows(list->tableView, 0), Rows({{"Loading tasks...", ""}}));
    EXPECT_FALSE(list->completedTasksButton->isEnabled());

    ASSERT_EQ(waitForReloadedList(), list);
    EXPECT_TRUE(list->completedTasksButton->isEnabled());
    ASSERT_EQ(list->tableView->numberOfSections(), 2);
    EXPECT_EQ(list->tableView->headerTitleForSection(0), "Overdue Tasks");
    EXPECT_EQ(list->tableView->headerTitleForSection(1), "Uncompleted Tasks");
    EXPECT_EQ(rows(list->tableView, 0), Rows({{"None", ""}}));
    EXPECT_EQ(rows(list->tableView, 1), Rows({{"None", ""}}));

    list->tableView->tapRowAtIndexPath({1, 0});
    QTest::qWait(50);
    EXPECT_EQ(stack->topViewController(), list);
    EXPECT_FALSE(list->tableView->indexPathForSelectedRow().has_value());
}

// A store that cannot be reached is not a person without tasks: one row says the list could
// not be loaded, the completed list stays closed, and a tap on the row loads again.
TEST_F(TaskPartitionTest, AListThatCannotLoadSaysSoAndTriesAgainWhenTapped)
{
    addCopy(addTask(algebra, "Fractions", inSeconds(86400)), ann, false);
    server.stop();
    auto* list = startMyTasks();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->loadFailed(); }));
    EXPECT_FALSE(list->hasLoadedTasks);
    EXPECT_EQ(list->tableView->numberOfSections(), 1);
    EXPECT_EQ(rows(list->tableView, 0), Rows({{FailureAlert::retryRowText, ""}}));
    EXPECT_FALSE(list->completedTasksButton->isEnabled());

    const int before = ObjectStore::shared().requestCount();
    list->tableView->tapRowAtIndexPath({0, 0});
    EXPECT_GT(ObjectStore::shared().requestCount(), before);
    EXPECT_EQ(rows(list->tableView, 0), Rows({{"Loading tasks...", ""}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->loadFailed(); }));
    EXPECT_EQ(stack->topViewController(), list);
}

TEST_F(TaskPartitionTest, SortsEachTaskByItsFlagAndDueDate)
{
    struct Case
    {
        const char* name;
        qint64 dueInSeconds;
        bool completed;
        QList<Record> TaskPartitionViewController::*list;
    };
    const QList<Case> cases = {
        {"due a minute ago", -60, false, &TaskPartitionViewController::overdueTasks},
        {"due in a minute", 60, false, &TaskPartitionViewController::uncompletedTasks},
        {"done, due a month ago", -30 * 86400, true, &TaskPartitionViewController::completedTasks},
        {"done, due in a month", 30 * 86400, true, &TaskPartitionViewController::completedTasks},
    };
    for (const Case& c : cases) {
        addCopy(addTask(algebra, c.name, inSeconds(c.dueInSeconds)), ann, c.completed);
    }
    auto* list = openMyTasks();
    ASSERT_NE(list, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(names(list->*c.list).contains(c.name));
    }
    EXPECT_EQ(list->overdueTasks.size() + list->uncompletedTasks.size() +
                  list->completedTasks.size(),
              cases.size());
    EXPECT_TRUE(list->other.isEmpty());
    EXPECT_EQ(rows(list->tableView, 0).value(0).first, "due a minute ago");
    EXPECT_EQ(rows(list->tableView, 1).value(0).first, "due in a minute");
}

TEST_F(TaskPartitionTest, OverdueTasksShowByDueDateWithRedDetails)
{
    addCopy(addTask(algebra, "Chapter 5", lastYear(3, 5)), ann, false);
    addCopy(addTask(algebra, "Chapter 1", lastYear(3, 1)), ann, false);
    addCopy(addTask(algebra, "Chapter 3", lastYear(3, 3)), ann, false);
    const Record upcoming = addTask(algebra, "Chapter 7", inSeconds(7 * 86400));
    addCopy(upcoming, ann, false);
    auto* list = openMyTasks();
    ASSERT_NE(list, nullptr);

    EXPECT_EQ(rows(list->tableView, 0), Rows({{"Chapter 1", "Due: 03/01"},
                                              {"Chapter 3", "Due: 03/03"},
                                              {"Chapter 5", "Due: 03/05"}}));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list->tableView->cellForRowAtIndexPath({0, row})->detailTextLabel()->textColor(),
                  Palette::red());
    }
    const QString upcomingDue = upcoming.date(Key::dueDate).toLocalTime().toString("MM/dd");
    EXPECT_EQ(rows(list->tableView, 1), Rows({{"Chapter 7", "Due: " + upcomingDue}}));
    EXPECT_EQ(list->tableView->cellForRowAtIndexPath({1, 0})->detailTextLabel()->textColor(),
              Palette::gray());
    Screenshot::save(window.get(), QStringLiteral("my-tasks"));
}

// "My Tasks" shows every class; the class task board hands the same list a filter class.
TEST_F(TaskPartitionTest, AFilterClassKeepsTheTasksOfOtherClassesOut)
{
    const Record biology = makeClass(QStringLiteral("Biology"));
    addCopy(addTask(algebra, "Fractions", inSeconds(86400)), ann, false);
    addCopy(addTask(biology, "Cells", inSeconds(86400)), ann, false);
    addCopy(addTask(biology, "Leaves", inSeconds(-86400)), ann, true);
    struct Case
    {
        const char* name;
        Record filter;
        QString title;
        QStringList uncompleted;
        QStringList completed;
        QStringList other;
    };
    const QList<Case> cases = {
        {"no filter", Record(), "My Tasks", {"Fractions", "Cells"}, {"Leaves"}, {}},
        {"Algebra 1", algebra, "Algebra 1", {"Fractions"}, {}, {"Cells", "Leaves"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* list = openMyTasks(Record(), c.filter);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->title(), c.title);
        QStringList uncompleted = names(list->uncompletedTasks);
        uncompleted.sort();
        QStringList expected = c.uncompleted;
        expected.sort();
        EXPECT_EQ(uncompleted, expected);
        EXPECT_EQ(names(list->completedTasks), c.completed);
        QStringList other = names(list->other);
        other.sort();
        EXPECT_EQ(other, c.other);
        EXPECT_EQ(rows(list->tableView, 1).size(), c.uncompleted.size());

        // The completed list handed on holds only what the filter lets through.
        QTest::mouseClick(list->completedTasksButton, Qt::LeftButton);
        auto* completed = waitForTop<CompletedTasksTableViewController>();
        ASSERT_NE(completed, nullptr);
        EXPECT_EQ(names(completed->completedTasks), c.completed);
    }
}

// The store keeps no copy's task once the task is gone, so a copy left behind by a
// deletion, or naming no task at all, must not hold up the list.
TEST_F(TaskPartitionTest, TasksThatCannotBeLoadedAreLeftOutAndTheListStillLoads)
{
    addCopy(addTask(algebra, "Kept", inSeconds(86400)), ann, false);
    const Record gone = addTask(algebra, "Gone", inSeconds(86400));
    addCopy(gone, ann, false);
    Record nameless(Kind::TaskCompletion);
    nameless.set(Key::asignee, ann);
    nameless.set(Key::isCompleted, false);
    server.save(nameless);
    ASSERT_TRUE(server.remove(gone));
    server.restartClient(); // nothing of the deleted task stays in memory

    auto* list = openMyTasks();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->other.size(), 2);
    EXPECT_EQ(rows(list->tableView, 0), Rows({{"None", ""}}));
    EXPECT_EQ(rows(list->tableView, 1).size(), 1);
    EXPECT_EQ(rows(list->tableView, 1).value(0).first, "Kept");
    EXPECT_TRUE(list->completedTasksButton->isEnabled());
}

// However many tasks, they come with their copies: one request in all, from a client that
// has none of them in memory.
TEST_F(TaskPartitionTest, LoadsEveryTaskWithItsCopyInOneRoundTrip)
{
    for (int i = 0; i < 8; ++i) {
        addCopy(addTask(algebra, QStringLiteral("Task %1").arg(i), inSeconds((i - 3) * 3600)), ann,
                i % 4 == 0);
    }
    server.restartClient();
    const int before = ObjectStore::shared().requestCount();
    auto* list = openMyTasks();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ObjectStore::shared().requestCount() - before, 1);
    EXPECT_EQ(list->overdueTasks.size() + list->uncompletedTasks.size(), 6);
    EXPECT_EQ(list->completedTasks.size(), 2);
}

TEST_F(TaskPartitionTest, ALoadOfAnEarlierAppearanceAddsNothingToALaterOne)
{
    addCopy(addTask(algebra, "Overdue", inSeconds(-3600)), ann, false);
    addCopy(addTask(algebra, "Upcoming", inSeconds(3600)), ann, false);
    addCopy(addTask(algebra, "Done", inSeconds(3600)), ann, true);
    auto* list = openMyTasks();
    ASSERT_NE(list, nullptr);
    // Two more appearances before any answer is in: three loads under way at once.
    for (int i = 0; i < 2; ++i) {
        stack->pushViewController(new ViewController, false);
        stack->popViewControllerAnimated(false);
    }
    ASSERT_FALSE(list->hasLoadedTasks);
    ASSERT_EQ(waitForReloadedList(), list);
    QTest::qWait(200); // every earlier answer has come in by now
    EXPECT_EQ(names(list->overdueTasks), QStringList({"Overdue"}));
    EXPECT_EQ(names(list->uncompletedTasks), QStringList({"Upcoming"}));
    EXPECT_EQ(names(list->completedTasks), QStringList({"Done"}));
    EXPECT_EQ(rows(list->tableView, 0).size(), 1);
    EXPECT_EQ(rows(list->tableView, 1).size(), 1);
}

TEST_F(TaskPartitionTest, TheCompletedListShowsTheCompletedTasksByDueDate)
{
    addCopy(addTask(algebra, "Essay", lastYear(4, 2)), ann, true);
    addCopy(addTask(algebra, "Poem", lastYear(2, 9)), ann, true);
    addCopy(addTask(algebra, "Open", inSeconds(3600)), ann, false);
    auto* list = openMyTasks();
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->completedTasksButton, Qt::LeftButton);
    auto* completed = waitForTop<CompletedTasksTableViewController>();
    ASSERT_NE(completed, nullptr);
    EXPECT_EQ(completed->title(), "Completed Tasks");
    ASSERT_EQ(completed->tableView->numberOfSections(), 1);
    EXPECT_EQ(completed->tableView->headerTitleForSection(0), "");
    EXPECT_EQ(rows(completed->tableView, 0),
              Rows({{"Poem", "Due: 02/09"}, {"Essay", "Due: 04/02"}}));
    Screenshot::save(window.get(), QStringLiteral("completed-tasks"));

    // A completed task opens to be marked incomplete.
    auto* task = openTask(completed->tableView, {0, 1});
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->task.text(Key::name), "Essay");
    EXPECT_TRUE(task->isCompleted);
    EXPECT_EQ(task->markCompleteButton->currentTitle(), "Mark Incomplete");
    stack->popViewControllerAnimated(false);
    ASSERT_EQ(waitForTop<CompletedTasksTableViewController>(), completed);
    EXPECT_FALSE(completed->tableView->indexPathForSelectedRow().has_value());
}

TEST_F(TaskPartitionTest, NoCompletedTasksGiveAnEmptyCompletedList)
{
    addCopy(addTask(algebra, "Open", inSeconds(3600)), ann, false);
    auto* list = openMyTasks();
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->completedTasksButton, Qt::LeftButton);
    auto* completed = waitForTop<CompletedTasksTableViewController>();
    ASSERT_NE(completed, nullptr);
    EXPECT_EQ(completed->title(), "Completed Tasks");
    EXPECT_EQ(completed->tableView->numberOfRowsInSection(0), 0);
}

// A parent's own list holds the parent's copies; a child's list, as the parent sees it, the
// child's copies, with the parent's own copy for the child standing for its task (it is the
// one the parent marks), each sorted like a student's.
TEST_F(TaskPartitionTest, APersonSeesOnlyTheirOwnCopies)
{
    const Record task = addTask(algebra, "Read together", inSeconds(3600));
    const Record studentOnly = addTask(algebra, "Worksheet", inSeconds(7200));
    addCopy(task, ann, false);
    addCopy(studentOnly, ann, false);
    addCopy(task, paul, true, ann);
    logInAs(paulEmail);

    auto* own = openMyTasks();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->title(), "My Tasks");
    EXPECT_TRUE(own->uncompletedTasks.isEmpty());
    EXPECT_EQ(names(own->completedTasks), QStringList({"Read together"}));

    auto* child = openMyTasks(ann);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->title(), "Ann's Tasks");
    EXPECT_EQ(names(child->uncompletedTasks), QStringList({"Worksheet"}));
    EXPECT_EQ(names(child->completedTasks), QStringList({"Read together"}));
}

TEST_F(TaskPartitionTest, ATappedTaskOpensTheTaskScreenAndComesBackReloaded)
{
    addCopy(addTask(algebra, "Overdue", inSeconds(-3600)), ann, false);
    addCopy(addTask(algebra, "Upcoming", inSeconds(3600)), ann, false);
    auto* list = openMyTasks();
    ASSERT_NE(list, nullptr);
    for (const IndexPath& path : {IndexPath{0, 0}, IndexPath{1, 0}}) {
        const Record expected =
            path.section == 0 ? list->overdueTasks.value(0) : list->uncompletedTasks.value(0);
        auto* task = openTask(list->tableView, path);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->task, expected);
        EXPECT_FALSE(task->isCompleted);
        stack->popViewControllerAnimated(false);
        ASSERT_EQ(waitForReloadedList(), list);
        EXPECT_FALSE(list->tableView->indexPathForSelectedRow().has_value());
    }
}
