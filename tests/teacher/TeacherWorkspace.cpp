/*
 * Builds a teacher's class on the test server and drives the teacher's screens with mouse clicks,
 * for the tests that derive from this fixture. The data comes first: makeClass fills in the
 * teacher, the class and the memberships, and the helpers that add tasks, rewards and memberships
 * link their records to these. showHome then creates the window and the navigation stack, which
 * the list openers and the bar button helpers go on to use. Screens load asynchronously, so the
 * openers poll for a loaded state before they hand a screen back.
 */
#include "TeacherWorkspace.h"

#include "app/SegueTable.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/NavigationBar.h"
#include "kit/Storyboard.h"
#include "kit/Timing.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "teacher/RewardsTableViewController.h"
#include "teacher/StudentListTableViewController.h"
#include "teacher/TasksTableViewController.h"
#include "teacher/TeacherHomeViewController.h"

namespace {

// ASSERT_NE returns from this function only: a null widget fails the test and skips the click, but
// the calling helper carries on.
void tap(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
}

} // namespace

void TeacherWorkspace::SetUp()
{
    // The speed is a static setting that outlasts the test, so TearDown puts it back to 1.0.
    Timing::setSpeed(1000.0);
    Storyboard::main().clear();
    SegueTable::registerAll(Storyboard::main());
}

void TeacherWorkspace::TearDown()
{
    // deleteLater only queues the deletion, so no alert is destroyed while the loop is still
    // running.
    for (AlertView* alert : AlertView::visibleAlerts()) {
        alert->deleteLater();
    }
    window.reset();
    Storyboard::main().clear();
    Timing::setSpeed(1.0);
}

Record TeacherWorkspace::signUp(const QString& fullName, const QString& role, QString* email)
{
    // The counter goes up before use, so two accounts never share an address within a test, even
    // when their full names are equal.
    const QString address = QStringLiteral("user%1@school.org").arg(++accounts);
    if (email) {
        *email = address;
    }
    return server.signUp(address, password, {{Key::fullName, fullName}, {Key::role, role}});
}

// Signs up each student followed by that student's parents, and the teacher last. An empty roster
// still gives a saved teacher and class, with no memberships. The students list is appended to,
// not replaced, so a second call would carry the earlier students into the new class.
void TeacherWorkspace::makeClass(const QList<RosterEntry>& roster)
{
    for (const RosterEntry& entry : roster) {
        QString email;
        Record student = signUp(entry.fullName, Role::Student, &email);
        students.append(student);
        emailOf.insert(student, email);
        for (const QString& parentName : entry.parentNames) {
            Record parent = signUp(parentName, Role::Parent);
            parentsOf[student].append(parent);
            // One link record per parent and child pair: a student with two parents gets two.
            server.makeRecord(Kind::Parenthood, {{Key::parent, QVariant::fromValue(parent)},
                                                 {Key::child, QVariant::fromValue(student)}});
        }
    }
    teacher = signUp(QStringLiteral("Tess Teacher"), Role::Teacher, &teacherEmail);
    myClass = Record(Kind::Class);
    myClass.set(Key::name, QStringLiteral("Algebra 1"));
    myClass.set(Key::teacher, teacher);
    myClass.set(Key::classCode, QStringLiteral("QWERT"));
    myClass.set(Key::classType, ClassType::Math);
    for (const Record& student : students) {
        myClass.relation(Key::students).relationAdd(student);
    }
    // Saved once the roster relation is filled, and before the memberships that refer to the
    // class.
    server.save(myClass);
    // As their joins would have: a membership with 0 points each.
    for (const Record& student : students) {
        memberships.insert(
            student,
            server.makeRecord(Kind::ClassMember, {{Key::theClass, QVariant::fromValue(myClass)},
                                                  {Key::theStudent, QVariant::fromValue(student)},
                                                  {Key::pointsEarned, 0}}));
    }
}

void TeacherWorkspace::makeSmallClass()
{
    makeClass({{QStringLiteral("Ann Lee"), {QStringLiteral("Paul Lee")}},
               {QStringLiteral("Ben Roe"), {}}});
}

// Covers one, no and two parents: three students and three parents, so seven accounts with the
// teacher.
void TeacherWorkspace::makeUsualClass()
{
    makeClass(
        {{QStringLiteral("Ann Lee"), {QStringLiteral("Paul Lee")}},
         {QStringLiteral("Cal Moss"), {}},
         {QStringLiteral("Dee Fox"), {QStringLiteral("Fay Fox"), QStringLiteral("Gus Fox")}}});
}

// Needs makeClass first, for the teacher and the class. Creates the task alone; copies for
// assignees come from addCopy. The description derives from the name: "Book report" gives "Book
// report, all of it".
Record TeacherWorkspace::addTask(const QString& name, const QDateTime& due, const QString& points,
                                 bool forStudents, bool forParents)
{
    return server.makeRecord(Kind::Task, {{Key::name, name},
                                          {Key::description, name + QStringLiteral(", all of it")},
                                          {Key::dueDate, due},
                                          {Key::points, points},
                                          {Key::isCompleted, false},
                                          {Key::forStudents, forStudents},
                                          {Key::forParents, forParents},
                                          {Key::teacher, QVariant::fromValue(teacher)},
                                          {Key::myClass, QVariant::fromValue(myClass)}});
}

Record TeacherWorkspace::addCopy(const Record& task, const Record& assignee, bool completed,
                                 const Record& theStudent)
{
    Record copy(Kind::TaskCompletion);
    copy.set(Key::task, task);
    copy.set(Key::isCompleted, completed);
    copy.set(Key::asignee, assignee);
    // Without a student the key is left unset rather than set to a null record.
    if (!theStudent.isNull()) {
        copy.set(Key::theStudent, theStudent);
    }
    server.save(copy);
    return copy;
}

QList<Record> TeacherWorkspace::copiesOf(const Record& task)
{
    return server.findAll(Query(Kind::TaskCompletion).whereEqual(Key::task, task));
}

Record TeacherWorkspace::addReward(const QString& title, int pointsRequired)
{
    return server.makeRecord(Kind::Reward,
                             {{Key::title, title},
                              {Key::description, title + QStringLiteral(" for the class")},
                              {Key::pointsRequired, pointsRequired},
                              {Key::class_, QVariant::fromValue(myClass)}});
}

// Overwrites the points instead of adding to them: 5 and then 3 leaves 3.
Record TeacherWorkspace::addMembership(const Record& student, int pointsEarned,
                                       const Record& desiredReward)
{
    // A student of the class has one already; anyone else gets one.
    Record membership = memberships.value(student, Record(Kind::ClassMember));
    membership.set(Key::theClass, myClass);
    membership.set(Key::theStudent, student);
    membership.set(Key::pointsEarned, pointsEarned);
    // A null reward leaves a wish already stored on the membership as it is; it does not clear it.
    if (!desiredReward.isNull()) {
        membership.set(Key::desiredReward, desiredReward);
    }
    server.save(membership);
    return membership;
}

// Each call builds a new home, stack and window, and replaces those of an earlier call.
TeacherHomeViewController* TeacherWorkspace::showHome()
{
    auto* teacherHome = new TeacherHomeViewController;
    home = teacherHome;
    stack = new NavigationController(teacherHome);
    window = std::make_unique<Window>();
    window->setRootViewController(stack);
    window->show();
    // The home finds the class first; its buttons wait for it.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // The null check comes first because the condition may be polled before the button exists.
        return teacherHome->tasksButton && teacherHome->tasksButton->isEnabled() &&
               teacherHome->studentsButton->isEnabled() && teacherHome->myClass;
    }));
    return teacherHome;
}

RewardsTableViewController* TeacherWorkspace::openRewardList()
{
    tap(showHome()->rewardsButton);
    auto* list = waitForTop<RewardsTableViewController>();
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the null check below
    // then guards the wait.
    EXPECT_NE(list, nullptr);
    if (list) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->hasLoadedRewards; }));
    }
    return list;
}

TasksTableViewController* TeacherWorkspace::openTaskList()
{
    tap(showHome()->tasksButton);
    auto* list = waitForTop<TasksTableViewController>();
    EXPECT_NE(list, nullptr);
    if (list) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->hasLoadedTasks; }));
    }
    return list;
}

// With waitForStudents false the roster is returned as soon as it is on top, so a test can look at
// it before loading ends.
StudentListTableViewController* TeacherWorkspace::openRoster(bool waitForStudents)
{
    tap(showHome()->studentsButton);
    auto* roster = waitForTop<StudentListTableViewController>();
    EXPECT_NE(roster, nullptr);
    if (roster && waitForStudents) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return roster->hasLoadedStudents; }));
    }
    return roster;
}

void TeacherWorkspace::tapRightBarButton()
{
    tap(stack->navigationBar()->rightButton());
}

void TeacherWorkspace::tapLeftBarButton()
{
    tap(stack->navigationBar()->leftButton());
}

void TeacherWorkspace::tapBackButton()
{
    tap(stack->navigationBar()->backButton());
}

// The wait's result is dropped on purpose: after two seconds without an alert the caller gets null
// and decides whether that is a failure.
AlertView* TeacherWorkspace::waitForAlert()
{
    (void)QTest::qWaitFor([] { return AlertView::visibleAlert() != nullptr; }, 2000);
    return AlertView::visibleAlert();
}

TasksTableViewController* TeacherWorkspace::waitForReloadedList()
{
    TasksTableViewController* list = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up again on each poll, as the top screen can change meanwhile; the cast gives
            // null while another kind of screen is there. After a timeout the last value found is
            // returned, which may be null or a list still loading.
            list = dynamic_cast<TasksTableViewController*>(stack->topViewController());
            return list && list->appearance() == ViewController::Appearance::Appeared &&
                   list->hasLoadedTasks;
        },
        5000));
    return list;
}
