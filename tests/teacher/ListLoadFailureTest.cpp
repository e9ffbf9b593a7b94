// A list whose load fails must not look empty (the tasks would seem deleted): one row says
// it could not be loaded, and a tap on it loads again.

#include "TeacherWorkspace.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "teacher/RewardsTableViewController.h"
#include "teacher/StudentListTableViewController.h"
#include "teacher/StudentTeacherViewController.h"
#include "teacher/TasksTableViewController.h"
#include "teacher/TeacherHomeViewController.h"
#include "views/FailureAlert.h"
#include "views/StudentTableViewCell.h"

namespace {

QString firstRowText(TableView* table)
{
    TableViewCell* cell = table->cellForRowAtIndexPath({0, 0});
    if (auto* person = dynamic_cast<StudentTableViewCell*>(cell)) {
        return person->nameLabel()->text();
    }
    return cell ? cell->textLabel()->text() : QString();
}

} // namespace

class ListLoadFailureTest : public TeacherWorkspace
{
};

TEST_F(ListLoadFailureTest, ATeachersListThatCannotLoadSaysSoAndTriesAgainWhenTapped)
{
    makeSmallClass();
    addTask(QStringLiteral("Essay"), QDateTime::currentDateTime().addDays(2));
    TeacherHomeViewController* teacherHome = showHome();
    ASSERT_NE(teacherHome, nullptr);
    server.stop();

    struct Case
    {
        const char* name;
        Button* opener;
        std::function<bool(ViewController*)> failed;
    };
    const QList<Case> cases = {
        {"tasks", teacherHome->tasksButton,
         [](ViewController* screen) {
             auto* list = dynamic_cast<TasksTableViewController*>(screen);
             return list && list->loadFailed && !list->hasLoadedTasks;
         }},
        {"rewards", teacherHome->rewardsButton,
         [](ViewController* screen) {
             auto* list = dynamic_cast<RewardsTableViewController*>(screen);
             return list && list->loadFailed && !list->hasLoadedRewards;
         }},
        {"roster", teacherHome->studentsButton,
         [](ViewController* screen) {
             auto* list = dynamic_cast<StudentListTableViewController*>(screen);
             return list && list->loadFailed && !list->hasLoadedStudents;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(c.opener, Qt::LeftButton);
        ViewController* screen = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            screen = stack->topViewController();
            return screen != teacherHome && c.failed(screen);
        }));
        auto* table = screen->findChild<TableView*>();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->numberOfRowsInSection(0), 1);
        EXPECT_EQ(firstRowText(table), FailureAlert::retryRowText);
        if (c.opener == teacherHome->tasksButton) {
            Screenshot::save(window.get(), QStringLiteral("task-list-load-failed"));
        }

        const int before = ObjectStore::shared().requestCount();
        table->tapRowAtIndexPath({0, 0});
        EXPECT_GT(ObjectStore::shared().requestCount(), before); // loading again
        EXPECT_EQ(stack->topViewController(), screen);           // the row leads nowhere else
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.failed(screen); }));
        EXPECT_EQ(firstRowText(table), FailureAlert::retryRowText);
        stack->popViewControllerAnimated(false);
        ASSERT_EQ(waitForTop<TeacherHomeViewController>(), teacherHome);
    }

    // A student's detail, as the roster opens it once loaded.
    auto* detail = new StudentTeacherViewController;
    detail->student = students.first();
    stack->pushViewController(detail, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->loadFailed; }));
    EXPECT_FALSE(detail->tasksLoaded);
    EXPECT_EQ(firstRowText(detail->tableView), FailureAlert::retryRowText);
    const int before = ObjectStore::shared().requestCount();
    detail->tableView->tapRowAtIndexPath({0, 0});
    EXPECT_GT(ObjectStore::shared().requestCount(), before);
    EXPECT_EQ(firstRowText(detail->tableView), "Loading tasks...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->loadFailed; }));
    EXPECT_EQ(stack->topViewController(), detail);
}
