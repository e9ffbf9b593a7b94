// The task detail: description, points and who has done the task, in "Incomplete" and
// "Completed"; parents' rows open nothing; accounts that cannot be loaded; and the whole
// list in one round trip to the store.

#include "TeacherWorkspace.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "teacher/StudentTeacherViewController.h"
#include "teacher/TaskViewController.h"
#include "teacher/TasksTableViewController.h"

#include <QScrollBar>

namespace {

QStringList rows(TableView* table, int section)
{
    QStringList texts;
    for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
        TableViewCell* cell = table->cellForRowAtIndexPath({section, row});
        texts << (cell ? cell->textLabel()->text() : QStringLiteral("<none>"));
    }
    return texts;
}

} // namespace

class TaskDetailTest : public TeacherWorkspace
{
protected:
    void SetUp() override
    {
        TeacherWorkspace::SetUp();
        makeSmallClass();
        task = addTask(QStringLiteral("Volcano model"), QDateTime::currentDateTime().addDays(2),
                       QStringLiteral("30"));
        task.set(Key::description, QStringLiteral("Build a model volcano that erupts with "
                                                  "baking soda and vinegar."));
        server.save(task);
    }

    // The list's only task, opened; waits for its assignees.
    TaskViewController* openDetail()
    {
        auto* list = openTaskList();
        EXPECT_NE(list, nullptr);
        if (!list) {
            return nullptr;
        }
        list->tableView->tapRowAtIndexPath({0, 0});
        auto* detail = dynamic_cast<TaskViewController*>(stack->topViewController());
        EXPECT_NE(detail, nullptr);
        if (detail) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return detail->hasLoadedStudents; }));
        }
        return detail;
    }

    Record task;
};

TEST_F(TaskDetailTest, ShowsTheTaskAndItsAssigneesInTwoSections)
{
    const Record ann = students.at(0);
    addCopy(task, ann, false);
    addCopy(task, students.at(1), true);
    addCopy(task, parentsOf[ann].first(), false, ann);

    auto* list = openTaskList();
    ASSERT_NE(list, nullptr);
    list->tableView->tapRowAtIndexPath({0, 0});
    auto* detail = dynamic_cast<TaskViewController*>(stack->topViewController());
    ASSERT_NE(detail, nullptr);
    // Until the assignees are in, one section without a header and one loading row.
    ASSERT_FALSE(detail->hasLoadedStudents);
    EXPECT_EQ(detail->tableView->numberOfSections(), 1);
    EXPECT_EQ(detail->tableView->headerTitleForSection(0), "");
    EXPECT_EQ(rows(detail->tableView, 0), QStringList({"Loading task assignees..."}));
    detail->tableView->tapRowAtIndexPath({0, 0});
    EXPECT_EQ(stack->topViewController(), detail);

    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->hasLoadedStudents; }));
    EXPECT_EQ(detail->title(), "Volcano model");
    EXPECT_EQ(detail->taskDescriptionLabel->text(),
              "Build a model volcano that erupts with baking soda and vinegar.");
    EXPECT_EQ(detail->numPointsLabel->text(), "30");
    ASSERT_EQ(detail->tableView->numberOfSections(), 2);
    EXPECT_EQ(detail->tableView->headerTitleForSection(0), "Incomplete");
    EXPECT_EQ(detail->tableView->headerTitleForSection(1), "Completed");
    EXPECT_EQ(rows(detail->tableView, 0), QStringList({"Ann Lee", "Paul Lee (parent of Ann)"}));
    EXPECT_EQ(rows(detail->tableView, 1), QStringList({"Ben Roe"}));
    Screenshot::save(window.get(), QStringLiteral("task-detail"));
}

TEST_F(TaskDetailTest, ParentRowsOpenNothingAndStudentRowsOpenTheStudent)
{
    const Record ann = students.at(0);
    addCopy(task, ann, false);
    addCopy(task, parentsOf[ann].first(), false, ann);
    auto* detail = openDetail();
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(rows(detail->tableView, 0), QStringList({"Ann Lee", "Paul Lee (parent of Ann)"}));

    detail->tableView->tapRowAtIndexPath({0, 1});
    QTest::qWait(50);
    EXPECT_EQ(stack->topViewController(), detail);
    EXPECT_FALSE(detail->tableView->indexPathForSelectedRow().has_value());

    detail->tableView->tapRowAtIndexPath({0, 0});
    auto* student = waitForTop<StudentTeacherViewController>();
    ASSERT_NE(student, nullptr);
    EXPECT_EQ(student->student, ann);
    EXPECT_EQ(student->title(), "Ann");
    // Coming back clears the row that opened the student.
    tapBackButton();
    ASSERT_EQ(waitForTop<TaskViewController>(), detail);
    EXPECT_FALSE(detail->tableView->indexPathForSelectedRow().has_value());
}

TEST_F(TaskDetailTest, AllDoneLeavesIncompleteEmptyUnderItsHeader)
{
    addCopy(task, students.at(0), true);
    addCopy(task, students.at(1), true);
    auto* detail = openDetail();
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->tableView->numberOfSections(), 2);
    EXPECT_EQ(detail->tableView->headerTitleForSection(0), "Incomplete");
    EXPECT_EQ(detail->tableView->numberOfRowsInSection(0), 0);
    EXPECT_EQ(rows(detail->tableView, 1), QStringList({"Ann Lee", "Ben Roe"}));
}

// A copy whose assignee cannot be loaded still lets the list finish; its row says so and
// opens nothing. The store keeps every account and refuses references to nothing, so the
// two ways it happens are a reference whose record was deleted since and a copy naming
// no one.
TEST_F(TaskDetailTest, AssigneesThatCannotBeLoadedShowAsUnknown)
{
    addCopy(task, students.at(0), false);
    const Record gone = server.makeRecord(Kind::Reward, {{Key::title, QStringLiteral("Gone")}});
    addCopy(task, gone, false);
    Record nobody(Kind::TaskCompletion);
    nobody.set(Key::task, task);
    nobody.set(Key::isCompleted, true);
    server.save(nobody);
    ASSERT_TRUE(server.remove(gone));
    server.restartClient(); // nothing of the deleted record stays in memory

    auto* detail = openDetail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(rows(detail->tableView, 0), QStringList({"Ann Lee", "Unknown user"}));
    EXPECT_EQ(rows(detail->tableView, 1), QStringList({"Unknown user"}));
    for (const IndexPath& path : {IndexPath{0, 1}, IndexPath{1, 0}}) {
        detail->tableView->tapRowAtIndexPath(path);
        QTest::qWait(50);
        EXPECT_EQ(stack->topViewController(), detail);
        EXPECT_FALSE(detail->tableView->indexPathForSelectedRow().has_value());
    }
}

// However many assignees, their names come with the copies: one request in all, from a
// client that has none of the accounts in memory.
TEST_F(TaskDetailTest, LoadsEveryAssigneeInOneRoundTrip)
{
    for (const Record& student : students) {
        addCopy(task, student, false);
        for (const Record& parent : parentsOf.value(student)) {
            addCopy(task, parent, true, student);
        }
    }
    server.restartClient();
    auto* list = openTaskList();
    ASSERT_NE(list, nullptr);
    const int before = ObjectStore::shared().requestCount();
    list->tableView->tapRowAtIndexPath({0, 0});
    auto* detail = dynamic_cast<TaskViewController*>(stack->topViewController());
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->hasLoadedStudents; }));
    EXPECT_EQ(ObjectStore::shared().requestCount() - before, 1);
    EXPECT_EQ(rows(detail->tableView, 0), QStringList({"Ann Lee", "Ben Roe"}));
    EXPECT_EQ(rows(detail->tableView, 1), QStringList({"Paul Lee (parent of Ann)"}));
}

// However long the description, the points and both sections are a scroll away, and the
// delete button stays on screen.
TEST_F(TaskDetailTest, LongDescriptionScrollsWithTheListAndHidesNothing)
{
    QString description;
    while (description.size() < 2000) {
        description += QStringLiteral("Measure the shadow of a stick every hour. ");
    }
    description.truncate(2000);
    task.set(Key::description, description);
    server.save(task);
    addCopy(task, students.at(0), false);
    addCopy(task, students.at(1), true);

    auto* detail = openDetail();
    ASSERT_NE(detail, nullptr);
    TableView* table = detail->tableView;
    Label* points = nullptr;
    for (Label* label : detail->findChildren<Label*>()) {
        if (label->text() == "Points:") {
            points = label;
        }
    }
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(detail->taskDescriptionLabel->text(), description);
    // The whole description is laid out, taller than the screen.
    EXPECT_GT(detail->taskDescriptionLabel->height(), table->viewport()->height());

    const auto inView = [table](QWidget* widget) {
        const QRect shown(widget->mapTo(table->viewport(), QPoint()), widget->size());
        return table->viewport()->rect().contains(shown);
    };
    table->ensureWidgetVisible(points);
    EXPECT_TRUE(inView(points));
    EXPECT_TRUE(inView(detail->numPointsLabel));
    EXPECT_EQ(detail->numPointsLabel->text(), "30");
    Screenshot::save(window.get(), QStringLiteral("task-detail-long-description"));

    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    for (int section = 0; section < 2; ++section) {
        TableViewCell* cell = table->cellForRowAtIndexPath({section, 0});
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(inView(cell)) << section;
    }
    EXPECT_EQ(rows(table, 1), QStringList({"Ben Roe"}));
    EXPECT_TRUE(detail->deleteButton->isVisible());
    EXPECT_TRUE(detail->rect().contains(detail->deleteButton->geometry()));
}
