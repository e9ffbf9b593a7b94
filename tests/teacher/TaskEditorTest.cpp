// The task editor driven as a teacher uses it: the two steps in both modes, the hand-out
// of a new task to the class, and what an edit must leave alone.

#include "EventLoopWatch.h"
#include "StallingProxy.h"
#include "TeacherWorkspace.h"
#include "kit/AlertView.h"
#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/DatePicker.h"
#include "kit/Label.h"
#include "kit/NavigationBar.h"
#include "kit/PickerView.h"
#include "kit/Screenshot.h"
#include "kit/Switch.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "kit/TextField.h"
#include "kit/TextView.h"
#include "model/ObjectStore.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "model/TaskAssignment.h"
#include "model/WriteBatch.h"
#include "teacher/CreateTaskViewController.h"
#include "teacher/FinishCreateTaskViewController.h"
#include "teacher/TaskViewController.h"
#include "teacher/TasksTableViewController.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"
#include "wire/TaskPoints.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QSet>
#include <optional>

namespace {

// A day ahead of the run, so that the editor never asks about a date that has passed.
const QDateTime dueDate(QDate::currentDate().addDays(30), QTime(15, 30), Qt::LocalTime);

void setSwitch(Switch* control, bool on)
{
    if (control->isOn() != on) {
        QTest::mouseClick(control, Qt::LeftButton);
    }
    EXPECT_EQ(control->isOn(), on);
}

void typeInto(TextField* field, const QString& text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

void typeInto(TextView* view, const QString& text)
{
    view->selectAll();
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClicks(view, text);
}

// Who holds a copy, by full name, and whose copy it is ("" for a student's own).
using Holding = QPair<QString, QString>;

QSet<Holding> holdings(const QList<Record>& copies, TestServer& server)
{
    QSet<Holding> result;
    for (const Record& copy : copies) {
        Record holder = server.reload(copy.reference(Key::asignee));
        Record child = copy.reference(Key::theStudent);
        result.insert({holder.text(Key::fullName),
                       child.isNull() ? QString() : server.reload(child).text(Key::fullName)});
    }
    return result;
}

} // namespace

class TaskEditorTest : public TeacherWorkspace
{
protected:
    // From the list through step 1 to step 2, in create mode.
    FinishCreateTaskViewController* startNewTask(const QString& name)
    {
        tapRightBarButton();
        auto* stepOne = waitForTop<CreateTaskViewController>();
        EXPECT_NE(stepOne, nullptr);
        if (!stepOne) {
            return nullptr;
        }
        typeInto(stepOne->nameField, name);
        typeInto(stepOne->descriptionField, QStringLiteral("Pages 10 to 20"));
        stepOne->datePicker->setDate(dueDate);
        QTest::mouseClick(stepOne->nextButton, Qt::LeftButton);
        return waitForTop<FinishCreateTaskViewController>();
    }

    QList<Record> tasksOfTeacher()
    {
        return server.findAll(Query(Kind::Task).whereEqual(Key::teacher, teacher));
    }
};

struct HandOutCase
{
    const char* name;
    bool withStudents;
    bool forStudents;
    bool forParents;
    QSet<Holding> expected;
};

void PrintTo(const HandOutCase& c, std::ostream* out)
{
    *out << c.name;
}

class HandOutTest : public TaskEditorTest, public ::testing::WithParamInterface<HandOutCase>
{
};

// One copy per student for students; one per student with a parent link, for the first
// parent only and naming the student, for parents.
TEST_P(HandOutTest, NewTaskReachesTheRightPeople)
{
    const HandOutCase& c = GetParam();
    if (c.withStudents) {
        makeUsualClass();
    } else {
        makeClass({});
    }
    auto* list = openTaskList();
    ASSERT_NE(list, nullptr);
    auto* stepTwo = startNewTask(QStringLiteral("Read chapter 3"));
    ASSERT_NE(stepTwo, nullptr);
    stepTwo->pointsPicker->pickRow(4); // "50"
    setSwitch(stepTwo->studentsSwitch, c.forStudents);
    setSwitch(stepTwo->parentsSwitch, c.forParents);
    QTest::mouseClick(stepTwo->submitButton, Qt::LeftButton);

    list = waitForReloadedList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(stack->viewControllers().indexOf(list), 1);
    ASSERT_EQ(list->tasks.size(), 1);
    Record task = server.reload(list->tasks.first());
    EXPECT_EQ(task.text(Key::name), "Read chapter 3");
    EXPECT_EQ(task.text(Key::description), "Pages 10 to 20");
    EXPECT_EQ(task.date(Key::dueDate), dueDate.toUTC());
    EXPECT_EQ(task.value(Key::points), QVariant(QStringLiteral("50")));
    EXPECT_TRUE(task.has(Key::isCompleted));
    EXPECT_FALSE(task.boolean(Key::isCompleted));
    EXPECT_EQ(task.boolean(Key::forStudents), c.forStudents);
    EXPECT_EQ(task.boolean(Key::forParents), c.forParents);
    EXPECT_EQ(task.reference(Key::teacher), teacher);
    EXPECT_EQ(task.reference(Key::myClass), myClass);

    // The hand-out goes on after the editor has gone back.
    (void)QTest::qWaitFor([&] { return copiesOf(task).size() >= c.expected.size(); }, 3000);
    settle();
    const QList<Record> copies = copiesOf(task);
    EXPECT_EQ(copies.size(), c.expected.size());
    EXPECT_EQ(holdings(copies, server), c.expected);
    for (const Record& copy : copies) {
        EXPECT_TRUE(copy.has(Key::isCompleted));
        EXPECT_FALSE(copy.boolean(Key::isCompleted));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, HandOutTest,
    ::testing::Values(
        HandOutCase{"NoStudents", false, true, true, {}},
        HandOutCase{"StudentsOnly",
                    true,
                    true,
                    false,
                    {{"Ann Lee", ""}, {"Cal Moss", ""}, {"Dee Fox", ""}}},
        HandOutCase{
            "ParentsOnly", true, false, true, {{"Paul Lee", "Ann Lee"}, {"Fay Fox", "Dee Fox"}}},
        HandOutCase{"Both",
                    true,
                    true,
                    true,
                    {{"Ann Lee", ""},
                     {"Cal Moss", ""},
                     {"Dee Fox", ""},
                     {"Paul Lee", "Ann Lee"},
                     {"Fay Fox", "Dee Fox"}}},
        HandOutCase{"Neither", true, false, false, {}}),
    [](const ::testing::TestParamInfo<HandOutCase>& tested) {
        return std::string(tested.param.name);
    });

// However many students, the hand-out asks the store for their parents once: four requests
// in all (the copies, the members, the parents, the write), and the first parents reached.
TEST_F(TaskEditorTest, TheHandOutFindsEveryParentInOneQuery)
{
    makeUsualClass();
    const Record task = addTask(QStringLiteral("Read"), dueDate, QStringLiteral("10"), true, true);
    const int before = ObjectStore::shared().requestCount();
    std::optional<StoreError> outcome;
    assignTaskToClass(task, myClass, true, true, [&](StoreError error) { outcome = error; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    EXPECT_FALSE(*outcome) << outcome->message().toStdString();
    EXPECT_EQ(ObjectStore::shared().requestCount() - before, 4);
    EXPECT_EQ(holdings(copiesOf(task), server), (QSet<Holding>{{"Ann Lee", ""},
                                                               {"Cal Moss", ""},
                                                               {"Dee Fox", ""},
                                                               {"Paul Lee", "Ann Lee"},
                                                               {"Fay Fox", "Dee Fox"}}));
}

// A task the store refuses (too large) or cannot receive (stopped) is not shown as done:
// the teacher reads why, stays on step 2 with the input kept, and can press again.
TEST_F(TaskEditorTest, ASaveThatFailsSaysWhyKeepsTheInputAndCanBeTriedAgain)
{
    struct Case
    {
        const char* name;
        bool stopStore;
        QString description;
    };
    const QList<Case> cases = {
        {"refused", false, QString(1100 * 1024, QLatin1Char('x'))},
        {"unreachable", true, QStringLiteral("Pages 10 to 20")},
    };
    makeUsualClass();
    for (const Case& c : cases) { // the stopped store last: it stays stopped
        SCOPED_TRACE(c.name);
        ASSERT_NE(openTaskList(), nullptr);
        auto* stepTwo = startNewTask(QStringLiteral("Read chapter 3"));
        ASSERT_NE(stepTwo, nullptr);
        stepTwo->draft.set(Key::description, c.description);
        stepTwo->pointsPicker->pickRow(4); // "50"
        setSwitch(stepTwo->parentsSwitch, true);
        if (c.stopStore) {
            server.stop();
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            QTest::mouseClick(stepTwo->submitButton, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([] {
                return AlertView::visibleAlert() &&
                       AlertView::visibleAlert()->title() == QStringLiteral("Task not saved");
            }));
            const QString why = AlertView::visibleAlert()->message();
            EXPECT_FALSE(why.isEmpty());
            EXPECT_EQ(why.startsWith("The school's server did not answer."), c.stopStore)
                << why.toStdString();
            if (c.stopStore && attempt == 0) {
                Screenshot::save(window.get(), QStringLiteral("task-editor-not-stored"));
            }
            ASSERT_TRUE(AlertView::visibleAlert()->pressButton(QStringLiteral("Ok")));
            EXPECT_EQ(stack->topViewController(), stepTwo);
            EXPECT_EQ(stepTwo->findChild<LoadingView*>(), nullptr);
            EXPECT_EQ(stepTwo->pointsPicker->selectedRowInComponent(0), 4);
            EXPECT_TRUE(stepTwo->parentsSwitch->isOn());
        }
        if (!c.stopStore) {
            EXPECT_TRUE(tasksOfTeacher().isEmpty());
        }
        window.reset();
    }
}

// A store that stops answering: the window keeps answering while the editor waits, and the
// time-out ends in a clear message with the input kept.
TEST_F(TaskEditorTest, AStalledStoreNeverFreezesTheWindowAndEndsInAClearMessage)
{
    makeUsualClass();
    StallingProxy proxy(server.url());
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    ObjectStore::shared().setTimeout(std::chrono::milliseconds(1000));
    ASSERT_NE(openTaskList(), nullptr);
    auto* stepTwo = startNewTask(QStringLiteral("Read chapter 3"));
    ASSERT_NE(stepTwo, nullptr);
    proxy.stall();

    // A frozen window would hold this timer up for the whole second of the time-out; the
    // bound leaves room for a loaded test machine.
    EventLoopWatch watch;
    QTest::mouseClick(stepTwo->submitButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return AlertView::visibleAlert() &&
                   AlertView::visibleAlert()->title() == FailureAlert::unknownOutcomeTitle;
        },
        5000));
    watch.stop();
    // The write went out and no answer came: it may be stored.
    EXPECT_EQ(AlertView::visibleAlert()->message(),
              FailureAlert::unknownOutcome(QStringLiteral("the task was saved")));
    EXPECT_GE(watch.elapsedMs(), 1000); // it waited for the time-out, not less
    EXPECT_LT(watch.worstLatenessMs(), 400);
    EXPECT_EQ(stack->topViewController(), stepTwo);
    ObjectStore::shared().setTimeout(std::chrono::milliseconds(TestServer::waitMs));
}

// A due date in the past is asked about before the task goes on: "No" stays to change it,
// "Yes" goes on with it.
TEST_F(TaskEditorTest, APassedDueDateIsAskedAbout)
{
    makeClass({});
    ASSERT_NE(openTaskList(), nullptr);
    tapRightBarButton();
    auto* stepOne = waitForTop<CreateTaskViewController>();
    ASSERT_NE(stepOne, nullptr);
    typeInto(stepOne->nameField, QStringLiteral("Book report"));
    stepOne->datePicker->setDate(QDateTime::currentDateTime().addDays(-2));
    for (const char* answer : {"No", "Yes"}) {
        SCOPED_TRACE(answer);
        QTest::mouseClick(stepOne->nextButton, Qt::LeftButton);
        AlertView* question = waitForAlert();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->title(), "This date has passed. Use it anyway?");
        EXPECT_EQ(question->buttonTitles(), QStringList({"No", "Yes"}));
        ASSERT_TRUE(question->pressButton(QString::fromUtf8(answer)));
        QTest::qWait(50);
    }
    auto* stepTwo = waitForTop<FinishCreateTaskViewController>();
    ASSERT_NE(stepTwo, nullptr);
    EXPECT_LT(stepTwo->draft.date(Key::dueDate), QDateTime::currentDateTimeUtc());
}

TEST_F(TaskEditorTest, CreateModeShowsItsTitlesAndDefaults)
{
    makeClass({});
    auto* list = openTaskList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->myClass, myClass);
    tapRightBarButton();
    auto* stepOne = waitForTop<CreateTaskViewController>();
    ASSERT_NE(stepOne, nullptr);
    EXPECT_EQ(stepOne->title(), "Create Task");
    EXPECT_FALSE(stepOne->isEditing);
    EXPECT_EQ(stepOne->myClass, myClass);
    // Due by the end of tomorrow, not at the time of day the task is made.
    EXPECT_EQ(stepOne->datePicker->date(),
              QDateTime(QDate::currentDate().addDays(1), QTime(23, 59), Qt::LocalTime));
    EXPECT_NE(stack->navigationBar()->backButton(), nullptr);
    EXPECT_EQ(stack->navigationBar()->rightButton(), nullptr);
    typeInto(stepOne->nameField, QStringLiteral("Poster"));
    typeInto(stepOne->descriptionField, QStringLiteral("A3, in colour"));
    stepOne->datePicker->setDate(dueDate);
    Screenshot::save(window.get(), QStringLiteral("task-editor-step1-create"));
    QTest::mouseClick(stepOne->nextButton, Qt::LeftButton);

    auto* stepTwo = waitForTop<FinishCreateTaskViewController>();
    ASSERT_NE(stepTwo, nullptr);
    EXPECT_EQ(stepTwo->title(), "Create Task");
    EXPECT_EQ(stepTwo->submitButton->title(), "Create Task!");
    ASSERT_EQ(stepTwo->pointsPicker->numberOfRowsInComponent(0), 7);
    QStringList rows;
    for (int row = 0; row < 7; ++row) {
        rows << stepTwo->pointsPicker->titleForRow(row, 0);
    }
    EXPECT_EQ(rows, QStringList({"10", "20", "30", "40", "50", "100", "200"}));
    for (const QString& row : rows) { // only what the store reads as points can be stored
        EXPECT_TRUE(quillora::wire::TaskPoints::parse(row.toStdString())) << row.toStdString();
    }
    EXPECT_EQ(stepTwo->pointsPicker->selectedRowInComponent(0), 0);
    EXPECT_TRUE(stepTwo->studentsSwitch->isEnabled());
    EXPECT_TRUE(stepTwo->parentsSwitch->isEnabled());
    EXPECT_EQ(stack->navigationBar()->rightButton(), nullptr);
    Screenshot::save(window.get(), QStringLiteral("task-editor-step2-create"));

    QTest::mouseClick(stepTwo->submitButton, Qt::LeftButton);
    auto* overlay = stepTwo->findChild<LoadingView*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->loadingText(), "Creating task...");
    EXPECT_TRUE(overlay->hasNavBar());
    ASSERT_NE(waitForReloadedList(), nullptr);
}

class EditTest : public TaskEditorTest
{
protected:
    void SetUp() override
    {
        TaskEditorTest::SetUp();
        makeSmallClass();
        task = addTask(QStringLiteral("Essay"), dueDate, QStringLiteral("10"), true, true);
        const Record ann = students.at(0);
        copies = {addCopy(task, ann, true), addCopy(task, students.at(1), false),
                  addCopy(task, parentsOf[ann].first(), true, ann)};
        member = addMembership(ann, 30);
    }

    // From the list through the detail to step 1 in edit mode.
    CreateTaskViewController* openEditor()
    {
        auto* list = openTaskList();
        EXPECT_NE(list, nullptr);
        if (!list) {
            return nullptr;
        }
        list->tableView->tapRowAtIndexPath({0, 0});
        auto* detail = waitForTop<TaskViewController>();
        EXPECT_NE(detail, nullptr);
        tapRightBarButton(); // Edit
        return waitForTop<CreateTaskViewController>();
    }

    Record task;
    QList<Record> copies;
    Record member;
};

// Points change; who received the task, the class, every copy and every point already
// earned stay as they were.
TEST_F(EditTest, ChangingPointsLeavesCopiesAndEarnedPointsAlone)
{
    auto* stepOne = openEditor();
    ASSERT_NE(stepOne, nullptr);
    EXPECT_EQ(stepOne->title(), "Edit Task");
    EXPECT_EQ(stepOne->nameField->text(), "Essay");
    EXPECT_EQ(stepOne->descriptionField->text(), "Essay, all of it");
    EXPECT_EQ(stepOne->datePicker->date(), dueDate);
    EXPECT_NE(stack->navigationBar()->leftButton(), nullptr);  // Cancel
    EXPECT_NE(stack->navigationBar()->rightButton(), nullptr); // trash
    Screenshot::save(window.get(), QStringLiteral("task-editor-step1-edit"));
    QTest::mouseClick(stepOne->nextButton, Qt::LeftButton);

    auto* stepTwo = waitForTop<FinishCreateTaskViewController>();
    ASSERT_NE(stepTwo, nullptr);
    EXPECT_EQ(stepTwo->title(), "Edit Task");
    EXPECT_EQ(stepTwo->submitButton->title(), "Save Edits");
    EXPECT_EQ(stepTwo->pointsPicker->selectedRowInComponent(0), 0); // "10"
    EXPECT_TRUE(stepTwo->studentsSwitch->isOn());
    EXPECT_TRUE(stepTwo->parentsSwitch->isOn());
    EXPECT_FALSE(stepTwo->studentsSwitch->isEnabled());
    EXPECT_FALSE(stepTwo->parentsSwitch->isEnabled());
    EXPECT_NE(stack->navigationBar()->rightButton(), nullptr); // trash
    Screenshot::save(window.get(), QStringLiteral("task-editor-step2-edit"));
    // A disabled switch ignores the teacher's taps.
    QTest::mouseClick(stepTwo->studentsSwitch, Qt::LeftButton);
    EXPECT_TRUE(stepTwo->studentsSwitch->isOn());

    stepTwo->pointsPicker->pickRow(6); // "200"
    QTest::mouseClick(stepTwo->submitButton, Qt::LeftButton);
    auto* overlay = stepTwo->findChild<LoadingView*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->loadingText(), "Updating task...");
    auto* list = waitForReloadedList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(stack->viewControllers().size(), 2);
    settle();

    // Read back from a fresh client, so nothing comes from this client's memory.
    server.restartClient();
    const QList<Record> stored = server.findAll(Query(Kind::Task));
    ASSERT_EQ(stored.size(), 1);
    const Record saved = stored.first();
    EXPECT_EQ(saved.value(Key::points), QVariant(QStringLiteral("200")));
    EXPECT_TRUE(saved.boolean(Key::forStudents));
    EXPECT_TRUE(saved.boolean(Key::forParents));
    EXPECT_EQ(saved.reference(Key::myClass).objectId(), myClass.objectId());
    EXPECT_EQ(saved.text(Key::name), "Essay");

    QHash<QString, bool> completedById;
    for (const Record& copy : copiesOf(saved)) {
        completedById.insert(copy.objectId(), copy.boolean(Key::isCompleted));
    }
    QHash<QString, bool> before;
    before.insert(copies.at(0).objectId(), true);
    before.insert(copies.at(1).objectId(), false);
    before.insert(copies.at(2).objectId(), true);
    EXPECT_EQ(completedById, before);
    const QList<Record> members =
        server.findAll(Query(Kind::ClassMember).whereEqual(Key::theStudent, students.at(0)));
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members.first().integer(Key::pointsEarned), 30);
}

TEST_F(EditTest, CancelGoesBackWithoutStoring)
{
    auto* stepOne = openEditor();
    ASSERT_NE(stepOne, nullptr);
    typeInto(stepOne->nameField, QStringLiteral("Changed"));
    tapLeftBarButton(); // Cancel
    auto* detail = waitForTop<TaskViewController>();
    ASSERT_NE(detail, nullptr);
    server.restartClient();
    const QList<Record> stored = server.findAll(Query(Kind::Task));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().text(Key::name), "Essay");
}

// Step 1 hands its values on without writing them into the task that the list and the
// detail hold: leaving the editor without storing leaves every screen with what the store
// holds.
TEST_F(EditTest, NextBackCancelLeavesTheStoredNameEverywhere)
{
    auto* stepOne = openEditor();
    ASSERT_NE(stepOne, nullptr);
    typeInto(stepOne->nameField, QStringLiteral("Changed"));
    QTest::mouseClick(stepOne->nextButton, Qt::LeftButton);
    ASSERT_NE(waitForTop<FinishCreateTaskViewController>(), nullptr);
    tapBackButton();
    ASSERT_EQ(waitForTop<CreateTaskViewController>(), stepOne);
    tapLeftBarButton(); // Cancel
    ASSERT_NE(waitForTop<TaskViewController>(), nullptr);
    EXPECT_EQ(task.text(Key::name), "Essay");
    EXPECT_FALSE(task.hasUnsavedChanges());

    tapBackButton();
    auto* list = waitForReloadedList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->tasks.size(), 1);
    EXPECT_EQ(list->tableView->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "Essay");
    EXPECT_EQ(server.reload(task).text(Key::name), "Essay");
}

// An edit the store refuses leaves the task that the list and the detail hold as stored.
TEST_F(EditTest, ARefusedEditLeavesTheStoredTaskEverywhere)
{
    auto* stepOne = openEditor();
    ASSERT_NE(stepOne, nullptr);
    QTest::mouseClick(stepOne->nextButton, Qt::LeftButton);
    auto* stepTwo = waitForTop<FinishCreateTaskViewController>();
    ASSERT_NE(stepTwo, nullptr);
    stepTwo->draft.set(Key::description, QString(1100 * 1024, QLatin1Char('x')));
    QTest::mouseClick(stepTwo->submitButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] {
        return AlertView::visibleAlert() &&
               AlertView::visibleAlert()->title() == QStringLiteral("Task not saved");
    }));
    EXPECT_EQ(stack->topViewController(), stepTwo);
    EXPECT_TRUE(task.text(Key::description) == "Essay, all of it"); // not printed: 1 MiB
    EXPECT_FALSE(task.hasUnsavedChanges());
    EXPECT_TRUE(server.reload(task).text(Key::description) == "Essay, all of it");
}

// The name typed after coming back from step 2 is the one stored, in both modes, and a
// new task is stored once.
TEST_F(TaskEditorTest, RenamingAfterGoingBackStoresTheNewName)
{
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "edit mode" : "create mode");
        if (!editing) {
            makeClass({{QStringLiteral("Ann Lee"), {}}});
            ASSERT_NE(openTaskList(), nullptr);
            ASSERT_NE(startNewTask(QStringLiteral("Draft")), nullptr);
        } else {
            auto* list = waitForReloadedList();
            ASSERT_NE(list, nullptr);
            list->tableView->tapRowAtIndexPath({0, 0});
            ASSERT_NE(waitForTop<TaskViewController>(), nullptr);
            tapRightBarButton();
            auto* editStepOne = waitForTop<CreateTaskViewController>();
            ASSERT_NE(editStepOne, nullptr);
            QTest::mouseClick(editStepOne->nextButton, Qt::LeftButton);
            ASSERT_NE(waitForTop<FinishCreateTaskViewController>(), nullptr);
        }
        tapBackButton();
        auto* stepOne = waitForTop<CreateTaskViewController>();
        ASSERT_NE(stepOne, nullptr);
        EXPECT_EQ(stepOne->nameField->text(), editing ? "Final" : "Draft");
        const QString newName =
            editing ? QStringLiteral("Final, revised") : QStringLiteral("Final");
        typeInto(stepOne->nameField, newName);
        QTest::mouseClick(stepOne->nextButton, Qt::LeftButton);
        auto* stepTwo = waitForTop<FinishCreateTaskViewController>();
        ASSERT_NE(stepTwo, nullptr);
        QTest::mouseClick(stepTwo->submitButton, Qt::LeftButton);
        ASSERT_NE(waitForReloadedList(), nullptr);
        settle();
        const QList<Record> stored = tasksOfTeacher();
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(server.reload(stored.first()).text(Key::name), newName);
    }
}

// The rule as the class join calls it: one student and the parent the join found, staged
// in the join's batch as new, not yet completed copies.
TEST_F(TaskEditorTest, AssignTaskToStudentGivesCopiesForTheFlags)
{
    makeUsualClass();
    const Record dee = students.at(2);
    const Record cal = students.at(1);
    struct Case
    {
        Record student;
        Record parent;
        bool forStudents;
        bool forParents;
        QSet<Holding> expected;
    };
    const Record fay = parentsOf.value(dee).first();
    const QList<Case> cases = {
        {dee, fay, true, false, {{"Dee Fox", ""}}},
        {dee, fay, false, true, {{"Fay Fox", "Dee Fox"}}},
        {dee, fay, true, true, {{"Dee Fox", ""}, {"Fay Fox", "Dee Fox"}}},
        // Cal has no parent link: a task for parents gives only his own copy.
        {cal, Record(), true, true, {{"Cal Moss", ""}}},
    };
    for (const Case& c : cases) {
        Record task = addTask(QStringLiteral("Quiz"), dueDate, "10", c.forStudents, c.forParents);
        WriteBatch batch;
        assignTaskToStudent(batch, task, c.student, c.parent, c.forStudents, c.forParents);
        QSet<Holding> staged;
        for (const WriteBatch::Write& write : batch.writes()) {
            const Record& copy = write.record;
            EXPECT_EQ(write.action, WriteBatch::Action::Save);
            EXPECT_TRUE(copy.isNew());
            EXPECT_EQ(copy.kind(), Kind::TaskCompletion);
            EXPECT_EQ(copy.reference(Key::task), task);
            EXPECT_TRUE(copy.has(Key::isCompleted));
            EXPECT_FALSE(copy.boolean(Key::isCompleted));
            const Record child = copy.reference(Key::theStudent);
            staged.insert({copy.reference(Key::asignee).text(Key::fullName),
                           child.isNull() ? QString() : child.text(Key::fullName)});
        }
        EXPECT_EQ(batch.writes().size(), c.expected.size());
        EXPECT_EQ(staged, c.expected) << c.forStudents << " " << c.forParents;
    }
}

class LateJoinTest : public TaskEditorTest, public ::testing::WithParamInterface<bool>
{
};

// A student joins while the hand-out is on its way, with the task's copy from the join or,
// from a store that held the class as it was before, without it: the store refuses the
// hand-out as stale, and the hand-out reads the class again and makes only what is missing,
// so every student and the parent end with exactly one copy.
TEST_P(LateJoinTest, AHandOutRefusedAsStaleIsTriedAgainAndGivesEachOneCopy)
{
    const bool joinGaveACopy = GetParam();
    makeSmallClass();
    const Record cy = signUp(QStringLiteral("Cy Park"), Role::Student);
    server.logIn(teacherEmail, password);
    StallingProxy proxy(server.url());
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    ASSERT_NE(openTaskList(), nullptr);
    auto* stepTwo = startNewTask(QStringLiteral("Read chapter 3"));
    ASSERT_NE(stepTwo, nullptr);
    setSwitch(stepTwo->studentsSwitch, true);
    setSwitch(stepTwo->parentsSwitch, true);
    proxy.holdNext("POST /v1/batch"); // the task itself is stored alone, before the hand-out
    QTest::mouseClick(stepTwo->submitButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !proxy.heldJson().isEmpty(); }));
    const QList<Record> tasks = tasksOfTeacher();
    ASSERT_EQ(tasks.size(), 1);
    const Record task = tasks.first();
    myClass.relation(Key::students).relationAdd(cy);
    ASSERT_TRUE(server.save(myClass));
    server.makeRecord(Kind::ClassMember, {{Key::theClass, QVariant::fromValue(myClass)},
                                          {Key::theStudent, QVariant::fromValue(cy)},
                                          {Key::pointsEarned, 0}});
    if (joinGaveACopy) {
        addCopy(task, cy, false);
    }
    proxy.release();

    ASSERT_NE(waitForReloadedList(), nullptr);
    const QList<Record> copies = copiesOf(task);
    EXPECT_EQ(copies.size(), 4);
    EXPECT_EQ(holdings(copies, server),
              QSet<Holding>(
                  {{"Ann Lee", ""}, {"Ben Roe", ""}, {"Cy Park", ""}, {"Paul Lee", "Ann Lee"}}));
}

INSTANTIATE_TEST_SUITE_P(Joins, LateJoinTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& tested) {
                             return tested.param ? std::string("WithTheCopy")
                                                 : std::string("WithoutTheCopy");
                         });

// The editor with the keyboard alone: the name field has the focus, Tab walks name,
// description, due date and "Next"; Return starts a new line of the description, goes
// on from the other fields of step 1 and creates in step 2.
TEST_F(TaskEditorTest, KeyboardFillsBothStepsAndReturnCreates)
{
    makeClass({});
    ASSERT_NE(openTaskList(), nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto press = [&focused](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(focused(), key, modifiers);
    };
    tapRightBarButton();
    auto* stepOne = waitForTop<CreateTaskViewController>();
    ASSERT_NE(stepOne, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == stepOne->nameField; }));

    QTest::keyClicks(focused(), QStringLiteral("Poster"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), stepOne->descriptionField);
    QTest::keyClicks(focused(), QStringLiteral("A3, in colour"));
    press(Qt::Key_Return);
    QTest::keyClicks(focused(), QStringLiteral("no glue"));
    EXPECT_EQ(stack->topViewController(), stepOne);
    press(Qt::Key_Tab);
    QWidget* dateEditor = stepOne->datePicker->findChild<QDateTimeEdit*>();
    EXPECT_EQ(focused(), dateEditor);
    // Tab steps through the date's parts (weekday, month, day, year, hour, minute, AM/PM)
    // before it leaves for the button, as desktop date fields do.
    const auto tabOutOfDate = [&](Qt::KeyboardModifiers modifiers) {
        for (int part = 0; part < 8 && focused() == dateEditor; ++part) {
            press(Qt::Key_Tab, modifiers);
        }
    };
    tabOutOfDate(Qt::NoModifier);
    EXPECT_EQ(focused(), stepOne->nextButton) << focused()->metaObject()->className();
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), dateEditor);
    tabOutOfDate(Qt::ShiftModifier);
    EXPECT_EQ(focused(), stepOne->descriptionField);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), stepOne->nameField);
    stepOne->datePicker->setDate(dueDate);
    press(Qt::Key_Return);

    auto* stepTwo = waitForTop<FinishCreateTaskViewController>();
    ASSERT_NE(stepTwo, nullptr);
    press(Qt::Key_Return); // "Create Task!" with the defaults
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasksOfTeacher().size() == 1; }));
    const Record task = tasksOfTeacher().first();
    EXPECT_EQ(task.text(Key::name), "Poster");
    EXPECT_EQ(task.text(Key::description), "A3, in colour\nno glue");
    EXPECT_EQ(task.date(Key::dueDate), dueDate.toUTC());
}
