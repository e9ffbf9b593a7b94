// A list whose load fails must not look empty (the tasks would seem deleted): one row says
// it could not be loaded, and a tap on it loads again.

#include "StallingProxy.h"
#include "TeacherWorkspace.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "teacher/RewardViewController.h"
#include "teacher/RewardsTableViewController.h"
#include "teacher/StudentListTableViewController.h"
#include "teacher/StudentTeacherViewController.h"
#include "teacher/TaskViewController.h"
#include "teacher/TasksTableViewController.h"
#include "teacher/TeacherHomeViewController.h"
#include "views/FailureAlert.h"
#include "views/StudentTableViewCell.h"

namespace {

// The rows may be built from two kinds of cell: a StudentTableViewCell keeps its text in
// nameLabel(), another cell in textLabel(), so the cast decides which label is read. Without a
// cell the result is a null QString, which compares unequal to the expected row texts, so a
// missing row shows up as a failed comparison and not as a crash.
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
    // Stopped only now, because making the class and the task and showing the home need a running
    // store. The home stays on the stack, and its buttons open lists that have nothing to load
    // from.
    server.stop();

    struct Case
    {
        const char* name;
        Button* opener;
        // True when the top screen is of the expected class, its load has failed and its loaded
        // flag is still unset. The dynamic_cast gives null for a different screen, so this can be
        // polled while the navigation is still under way.
        std::function<bool(ViewController*)> failed;
    };
    const QList<Case> cases = {
        {"tasks", teacherHome->tasksButton,
         [](ViewController* screen) {
             auto* list = dynamic_cast<TasksTableViewController*>(screen);
             return list && list->loadFailed() && !list->hasLoadedTasks;
         }},
        {"rewards", teacherHome->rewardsButton,
         [](ViewController* screen) {
             auto* list = dynamic_cast<RewardsTableViewController*>(screen);
             return list && list->loadFailed() && !list->hasLoadedRewards;
         }},
        {"roster", teacherHome->studentsButton,
         [](ViewController* screen) {
             auto* list = dynamic_cast<StudentListTableViewController*>(screen);
             return list && list->loadFailed() && !list->hasLoadedStudents;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(c.opener, Qt::LeftButton);
        ViewController* screen = nullptr;
        // The lambda assigns screen on each poll, so after the wait it points at the very screen
        // that met the condition. The comparison with teacherHome keeps the wait going until the
        // tap on the button has led somewhere.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            screen = stack->topViewController();
            return screen != teacherHome && c.failed(screen);
        }));
        auto* table = screen->findChild<TableView*>();
        ASSERT_NE(table, nullptr);
        // One row, not zero: an empty list would read as if nothing had been stored.
        EXPECT_EQ(table->numberOfRowsInSection(0), 1);
        EXPECT_EQ(firstRowText(table), FailureAlert::retryRowText);
        if (c.opener == teacherHome->tasksButton) {
            Screenshot::save(window.get(), QStringLiteral("task-list-load-failed"));
        }

        // Read just before the tap and compared right after it, with no event loop turn between,
        // so the tap itself must issue the request.
        const int before = ObjectStore::shared().requestCount();
        table->tapRowAtIndexPath({0, 0});
        EXPECT_GT(ObjectStore::shared().requestCount(), before); // loading again
        EXPECT_EQ(stack->topViewController(), screen);           // the row leads nowhere else
        // The store is still stopped, so the second try has to end in the same retry row as the
        // first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.failed(screen); }));
        EXPECT_EQ(firstRowText(table), FailureAlert::retryRowText);
        // The openers belong to the home screen, so the next case can start only once that same
        // home is on top again.
        stack->popViewControllerAnimated(false);
        ASSERT_EQ(waitForTop<TeacherHomeViewController>(), teacherHome);
    }

    // A student's detail, as the roster opens it once loaded.
    auto* detail = new StudentTeacherViewController;
    // Set before the push, since the detail loads the tasks of the student it has been given.
    detail->student = students.first();
    stack->pushViewController(detail, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->loadFailed(); }));
    EXPECT_FALSE(detail->tasksLoaded);
    EXPECT_EQ(firstRowText(detail->tableView), FailureAlert::retryRowText);
    const int before = ObjectStore::shared().requestCount();
    detail->tableView->tapRowAtIndexPath({0, 0});
    EXPECT_GT(ObjectStore::shared().requestCount(), before);
    // Checked without waiting: the tap must replace the retry text at once, so the person sees
    // that it had an effect. The wait below then lets the second load fail too.
    EXPECT_EQ(firstRowText(detail->tableView), "Loading tasks...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->loadFailed(); }));
    EXPECT_EQ(stack->topViewController(), detail);
}

// The task's and the reward's detail against a store that has stopped: the list says so,
// and a tap once the store is back loads it.
TEST_F(ListLoadFailureTest, ADetailsListThatCannotLoadSaysSoAndLoadsWhenTappedOnceTheStoreIsBack)
{
    makeSmallClass();
    const Record task = addTask(QStringLiteral("Essay"), QDateTime::currentDateTime().addDays(2));
    addCopy(task, students.first(), false);
    const Record reward = addReward(QStringLiteral("Pizza"), 50);
    // Ann holds 10 points towards a reward of 50 and nobody has claimed it, which is why the
    // loaded reward detail is expected to begin with "None.".
    addMembership(students.first(), 10, reward);
    StallingProxy proxy(server.url());
    // The app now reaches the store through the proxy, so its connections can be refused while the
    // server keeps running with its records. The home is shown afterwards and loads by the same
    // way.
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    ASSERT_NE(showHome(), nullptr);
    const QString ann = students.first().text(Key::fullName);

    struct Case
    {
        const char* name;
        std::function<ViewController*()> open;
        // The casts in these functions are static because the open function of the same case made
        // the screen, so its type is known.
        std::function<bool(ViewController*)> failed;
        std::function<bool(ViewController*)> loaded;
        QString firstLoadedRow;
    };
    const QList<Case> cases = {
        {"task detail",
         [&] {
             auto* detail = new TaskViewController;
             detail->task = task;
             return detail;
         },
         [](ViewController* screen) {
             return static_cast<TaskViewController*>(screen)->loadFailed();
         },
         [](ViewController* screen) {
             return static_cast<TaskViewController*>(screen)->hasLoadedStudents;
         },
         ann},
        {"reward detail",
         [&] {
             auto* detail = new RewardViewController;
             detail->reward = reward;
             detail->myClass = myClass;
             return detail;
         },
         [](ViewController* screen) {
             return static_cast<RewardViewController*>(screen)->loadFailed();
         },
         [](ViewController* screen) {
             return static_cast<RewardViewController*>(screen)->hasLoadedStudents;
         },
         QStringLiteral("None.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refused before the push, so the first load of the screen meets it. It is needed on every
        // turn, because the turn before ended with the proxy resumed.
        proxy.refuse();
        ViewController* screen = c.open();
        stack->pushViewController(screen, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.failed(screen); }));
        auto* table = screen->findChild<TableView*>();
        ASSERT_NE(table, nullptr);
        // A failed load shows a single section with the retry row; the two sections checked
        // further down appear after a successful load.
        EXPECT_EQ(table->numberOfSections(), 1);
        EXPECT_EQ(table->numberOfRowsInSection(0), 1);
        EXPECT_EQ(firstRowText(table), FailureAlert::retryRowText);

        // Resumed before the tap, as the tap starts the load straight away.
        proxy.resume();
        table->tapRowAtIndexPath({0, 0});
        EXPECT_EQ(stack->topViewController(), screen); // the row leads nowhere else
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.loaded(screen); }));
        // A successful load must also clear the failure, or the screen would count as failed and
        // loaded at once.
        EXPECT_FALSE(c.failed(screen));
        EXPECT_EQ(table->numberOfSections(), 2);
        EXPECT_EQ(firstRowText(table), c.firstLoadedRow);
        stack->popViewControllerAnimated(false);
    }
}
