// Deleting a task, from the task detail and from both editor steps: the task and every
// copy go, other tasks stay, and the teacher is back at the list; "No" changes nothing.

#include "StallingProxy.h"
#include "TeacherWorkspace.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/TableView.h"
#include "model/ObjectStore.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "teacher/CreateTaskViewController.h"
#include "teacher/FinishCreateTaskViewController.h"
#include "teacher/TaskViewController.h"
#include "teacher/TasksTableViewController.h"
#include "views/LoadingView.h"

namespace {

// The screen a deletion starts from. It decides how far pressDelete() walks and names the
// instantiated tests.
enum class Place
{
    Detail,
    EditorStepOne,
    EditorStepTwo
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Place; otherwise failure messages show a raw value and not the screen.
void PrintTo(Place place, std::ostream* out)
{
    *out << (place == Place::Detail          ? "the task detail"
             : place == Place::EditorStepOne ? "editor step 1"
                                             : "editor step 2");
}

// Fixed once at program start. Both due dates derive from it, so "Doomed" falls due exactly one
// day before "Kept".
const QDateTime soon = QDateTime::currentDateTime().addDays(3);

} // namespace

class TaskDeletionTest : public TeacherWorkspace, public ::testing::WithParamInterface<Place>
{
protected:
    // Leaves two tasks and four copies. "Doomed" has three of different kinds: a completed one, an
    // open one and one held by Ann's parent, so a deletion that misses a kind is noticed. "Kept"
    // has one, which must survive.
    void SetUp() override
    {
        TeacherWorkspace::SetUp();
        makeSmallClass();
        const Record ann = students.at(0);
        doomed = addTask(QStringLiteral("Doomed"), soon);
        addCopy(doomed, ann, true);
        addCopy(doomed, students.at(1), false);
        addCopy(doomed, parentsOf[ann].first(), false, ann);
        kept = addTask(QStringLiteral("Kept"), soon.addDays(1));
        keptCopy = addCopy(kept, ann, false);
    }

    // Opens the place the deletion starts from and presses its delete control.
    ViewController* pressDelete(Place place)
    {
        // The screens are walked in order, list, detail, step one, step two, stopping at the place
        // asked for.
        auto* list = openTaskList();
        EXPECT_NE(list, nullptr);
        // The ASSERT macros need a function returning void, so failures here are recorded with
        // EXPECT and null is returned for the caller to assert on.
        if (!list) {
            return nullptr;
        }
        list->tableView->tapRowAtIndexPath({0, 0}); // "Doomed" is due first
        auto* detail = waitForTop<TaskViewController>();
        EXPECT_NE(detail, nullptr);
        if (!detail) {
            return nullptr;
        }
        if (place == Place::Detail) {
            QTest::mouseClick(detail->deleteButton, Qt::LeftButton);
            return detail;
        }
        // The same helper presses Edit on the detail and the trash in the editor, depending on the
        // screen on top. That is why each tap follows a wait for its screen.
        tapRightBarButton(); // Edit
        auto* stepOne = waitForTop<CreateTaskViewController>();
        EXPECT_NE(stepOne, nullptr);
        if (!stepOne) {
            return nullptr;
        }
        if (place == Place::EditorStepOne) {
            tapRightBarButton(); // trash
            return stepOne;
        }
        QTest::mouseClick(stepOne->nextButton, Qt::LeftButton);
        auto* stepTwo = waitForTop<FinishCreateTaskViewController>();
        EXPECT_NE(stepTwo, nullptr);
        tapRightBarButton(); // trash
        return stepTwo;
    }

    Record doomed;
    Record kept;
    // Held so the test can show that the surviving copy is this very record, not just that one
    // copy is left.
    Record keptCopy;
};

TEST_P(TaskDeletionTest, YesDeletesTheTaskWithEveryCopy)
{
    ViewController* screen = pressDelete(GetParam());
    ASSERT_NE(screen, nullptr);
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Delete Task");
    EXPECT_EQ(alert->message(), "Are you sure you want to delete this task? Students and "
                                "parents will no longer see it.");
    EXPECT_EQ(alert->buttonTitles(), QStringList({"No", "Yes"}));
    EXPECT_EQ(alert->defaultButtonIndex(), 0); // Return keeps the task
    ASSERT_TRUE(alert->pressButton(QStringLiteral("Yes")));
    // Looked up without waiting, so the overlay must already be there when pressButton() returns.
    auto* overlay = screen->findChild<LoadingView*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->loadingText(), "Deleting...");

    auto* list = waitForReloadedList();
    ASSERT_NE(list, nullptr);
    // The list and the one screen beneath it: the detail and any editor steps must be gone,
    // however deep the deletion began.
    EXPECT_EQ(stack->viewControllers().size(), 2);
    ASSERT_EQ(list->tasks.size(), 1);
    EXPECT_EQ(list->tasks.first().text(Key::name), "Kept");
    settle();
    // The list could have dropped the row on its own, so the store is asked as well.
    EXPECT_TRUE(
        server.findAll(Query(Kind::Task).whereEqual(Key::objectId, doomed.objectId())).isEmpty());
    EXPECT_TRUE(copiesOf(doomed).isEmpty());
    const QList<Record> keptCopies = copiesOf(kept);
    ASSERT_EQ(keptCopies.size(), 1);
    EXPECT_EQ(keptCopies.first(), keptCopy);
}

TEST_P(TaskDeletionTest, NoChangesNothing)
{
    ViewController* screen = pressDelete(GetParam());
    ASSERT_NE(screen, nullptr);
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->pressButton(QStringLiteral("No")));
    // The checks below look for things that must not happen, so a deletion started by mistake gets
    // time to show itself.
    settle();
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(stack->topViewController(), screen);
    EXPECT_EQ(screen->findChild<LoadingView*>(), nullptr);
    // The numbers SetUp() made: two tasks, and three copies of "Doomed".
    EXPECT_EQ(server.findAll(Query(Kind::Task)).size(), 2);
    EXPECT_EQ(copiesOf(doomed).size(), 3);
}

// A store that cannot be reached deletes nothing: the teacher reads why and stays, with no
// done mark.
TEST_P(TaskDeletionTest, AnUnreachableStoreSaysSoAndTheTeacherStays)
{
    ViewController* screen = pressDelete(GetParam());
    ASSERT_NE(screen, nullptr);
    AlertView* confirmation = waitForAlert();
    ASSERT_NE(confirmation, nullptr);
    // Stopped only now, because the way to the confirmation still loads from the store.
    server.stop();
    ASSERT_TRUE(confirmation->pressButton(QStringLiteral("Yes")));

    // The confirmation was an alert too, so waiting for just any alert could pick up the wrong
    // one; the title tells them apart.
    ASSERT_TRUE(QTest::qWaitFor([] {
        return AlertView::visibleAlert() &&
               AlertView::visibleAlert()->title() == QStringLiteral("Task not deleted");
    }));
    EXPECT_EQ(AlertView::visibleAlert()->message(),
              "The school's server did not answer. Check your connection and try again.");
    EXPECT_EQ(screen->findChild<LoadingView*>(), nullptr);
    EXPECT_EQ(stack->topViewController(), screen);
}

// Reuses the fixture's data but runs once, outside the Place parameter, so its test names the
// place itself and must not call GetParam().
class TaskDeletionRaceTest : public TaskDeletionTest
{
};

// A student joins while the deletion is on its way and receives a copy of the task: the store
// refuses the deletion as stale (it would strand that copy), and the deletion reads the copies
// again and takes the new one with the task.
TEST_F(TaskDeletionRaceTest, ACopyMadeWhileDeletingGoesWithTheTask)
{
    const Record cy = signUp(QStringLiteral("Cy Park"), Role::Student);
    // Signing Cy up changes who is signed in; the deletion has to run as the teacher.
    server.logIn(teacherEmail, password);
    StallingProxy proxy(server.url());
    // Only the address changes; application, key and data folder stay, so the app works as before
    // but through a proxy that can hold a request back.
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    ViewController* screen = pressDelete(Place::Detail);
    ASSERT_NE(screen, nullptr);
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    // Set after the screens have loaded and before "Yes", so that the batch held is the
    // deletion's.
    proxy.holdNext("POST /v1/batch");
    ASSERT_TRUE(alert->pressButton(QStringLiteral("Yes")));
    // Once something is held, the deletion has read its copies and been sent. Whatever is stored
    // from here until release() is unknown to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !proxy.heldJson().isEmpty(); }));
    myClass.relation(Key::students).relationAdd(cy);
    ASSERT_TRUE(server.save(myClass));
    server.makeRecord(Kind::ClassMember, {{Key::theClass, QVariant::fromValue(myClass)},
                                          {Key::theStudent, QVariant::fromValue(cy)},
                                          {Key::pointsEarned, 0}});
    addCopy(doomed, cy, false);
    // Must follow the new copy: released earlier, the deletion could finish before there was
    // anything to make it stale.
    proxy.release();

    auto* list = waitForReloadedList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->tasks.size(), 1);
    EXPECT_EQ(list->tasks.first().text(Key::name), "Kept");
    EXPECT_TRUE(
        server.findAll(Query(Kind::Task).whereEqual(Key::objectId, doomed.objectId())).isEmpty());
    // Four copies stood at the end, SetUp()'s three and Cy's; none may be left.
    EXPECT_TRUE(copiesOf(doomed).isEmpty());
    EXPECT_EQ(copiesOf(kept).size(), 1);
}

// Runs each of the three TEST_P bodies from each of the three places, nine tests in all, with
// names such as From/TaskDeletionTest.NoChangesNothing/EditorStepTwo.
INSTANTIATE_TEST_SUITE_P(From, TaskDeletionTest,
                         ::testing::Values(Place::Detail, Place::EditorStepOne,
                                           Place::EditorStepTwo),
                         [](const ::testing::TestParamInfo<Place>& tested) {
                             switch (tested.param) {
                             case Place::Detail:
                                 return std::string("TaskDetail");
                             case Place::EditorStepOne:
                                 return std::string("EditorStepOne");
                             case Place::EditorStepTwo:
                                 return std::string("EditorStepTwo");
                             }
                             // Reached only by a value outside the enumerators. A new Place needs
                             // its own case above, since GoogleTest does not accept an empty test
                             // name.
                             return std::string();
                         });
