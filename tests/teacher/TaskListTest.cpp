// The teacher's task list: every task of the teacher by due date with its due day in the
// device's time zone, the loading row, and a fresh load on every appearance.

#include "TeacherWorkspace.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/Schema.h"
#include "teacher/TaskViewController.h"
#include "teacher/TasksTableViewController.h"

#include <ctime>

namespace {

QDateTime utc(int month, int day, int hour)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, 0), Qt::UTC);
}

QStringList rowTexts(TableView* table, bool detail)
{
    QStringList texts;
    for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
        TableViewCell* cell = table->cellForRowAtIndexPath({0, row});
        texts << (cell ? (detail ? cell->detailTextLabel() : cell->textLabel())->text()
                       : QStringLiteral("<none>"));
    }
    return texts;
}

// Runs the test in another device time zone (a POSIX rule, so no zone files are needed).
class DeviceTimeZone
{
public:
    explicit DeviceTimeZone(const char* rule)
        : previous(qgetenv("TZ")), hadPrevious(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", rule);
        tzset();
    }
    ~DeviceTimeZone()
    {
        if (hadPrevious) {
            qputenv("TZ", previous);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray previous;
    bool hadPrevious;
};

} // namespace

using TaskListTest = TeacherWorkspace;

TEST_F(TaskListTest, ListsTheTeachersTasksByDueDate)
{
    // Another teacher's task is not listed, though it is due first.
    const Record other = signUp(QStringLiteral("Olga Other"), Role::Teacher);
    server.makeRecord(Kind::Task, {{Key::name, QStringLiteral("Not mine")},
                                   {Key::dueDate, utc(1, 1, 12)},
                                   {Key::teacher, QVariant::fromValue(other)}});
    makeClass({});
    addTask(QStringLiteral("Book report"), utc(3, 20, 12));
    addTask(QStringLiteral("Field trip form"), utc(3, 2, 12));
    addTask(QStringLiteral("Lab safety quiz"), utc(3, 10, 12));

    DeviceTimeZone zone("QLT+5"); // five hours behind UTC
    auto* list = openTaskList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), "Tasks");
    EXPECT_EQ(rowTexts(list->tableView, false),
              QStringList({"Field trip form", "Lab safety quiz", "Book report"}));
    EXPECT_EQ(rowTexts(list->tableView, true),
              QStringList({"Due: 03/02", "Due: 03/10", "Due: 03/20"}));
    Screenshot::save(window.get(), QStringLiteral("task-list"));
}

// The day shown is the day on the device's clock, not in UTC.
TEST_F(TaskListTest, DueDayFollowsTheDeviceTimeZone)
{
    struct Case
    {
        const char* rule;
        QDateTime due;
        QString expected;
    };
    const QList<Case> cases = {{"QLT+5", utc(3, 5, 2), "Due: 03/04"},
                               {"QLT-13", utc(12, 31, 12), "Due: 01/01"},
                               {"UTC0", utc(7, 9, 23), "Due: 07/09"}};
    for (const Case& c : cases) {
        DeviceTimeZone zone(c.rule);
        EXPECT_EQ(TasksTableViewController::dueText(c.due), c.expected) << c.rule;
    }
}

TEST_F(TaskListTest, ReloadsOnEveryAppearanceAndIgnoresTheLoadingRow)
{
    makeClass({});
    auto* list = openTaskList();
    ASSERT_NE(list, nullptr);
    // A teacher without tasks is told so once the list has loaded, and not before.
    EXPECT_EQ(list->tableView->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(list->tableView->isShowingEmptyMessage());
    EXPECT_EQ(list->tableView->emptyMessage(), "No tasks yet.");

    addTask(QStringLiteral("Spelling test"), utc(5, 1, 9));
    // Open the home's list again: it loads afresh, showing the loading row meanwhile.
    stack->popViewControllerAnimated(false);
    list = new TasksTableViewController;
    list->myClass = myClass;
    stack->pushViewController(list, false);
    ASSERT_FALSE(list->hasLoadedTasks);
    EXPECT_EQ(rowTexts(list->tableView, false), QStringList({"Loading tasks..."}));
    EXPECT_FALSE(list->tableView->isShowingEmptyMessage());
    list->tableView->tapRowAtIndexPath({0, 0});
    EXPECT_EQ(stack->topViewController(), list);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasLoadedTasks; }));
    EXPECT_EQ(rowTexts(list->tableView, false), QStringList({"Spelling test"}));
    EXPECT_FALSE(list->tableView->isShowingEmptyMessage());

    // Back from a task's detail the list loads again and shows what changed meanwhile.
    list->tableView->tapRowAtIndexPath({0, 0});
    ASSERT_NE(waitForTop<TaskViewController>(), nullptr);
    addTask(QStringLiteral("Art project"), utc(4, 1, 9));
    tapBackButton();
    EXPECT_FALSE(list->hasLoadedTasks);
    EXPECT_EQ(rowTexts(list->tableView, false), QStringList({"Loading tasks..."}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasLoadedTasks; }));
    EXPECT_EQ(rowTexts(list->tableView, false), QStringList({"Art project", "Spelling test"}));
}
