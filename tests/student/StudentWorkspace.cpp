/*
 * Builds the world a My Tasks test runs in and drives the screens through it. SetUp fills the test
 * server with people, a class and a membership, then leaves Ann logged in; tests add tasks and
 * copies on top. A small home controller is the root of a navigation stack, and performing its
 * segue puts the task list above it, from where the helpers tap rows, press buttons and poll the
 * stack until the expected screen is there. Checks of stored values go back to the server instead
 * of relying on the record in hand.
 */
#include "StudentWorkspace.h"

#include "app/SegueTable.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Storyboard.h"
#include "kit/StoryboardSegue.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "kit/Timing.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "student/StudentTaskViewController.h"
#include "student/StudentTasksViewController.h"
#include "wire/TaskPoints.h"

namespace {

// Stands for the student's and the parent's homes: "toTasks" hands over the person chosen,
// or nobody for the session user's own copies (the homes never set a filter class; the
// class task board does).
class TasksHome : public ViewController
{
public:
    TasksHome(Record chosen, Record filterClass)
        : person(std::move(chosen)), filter(std::move(filterClass))
    {}

    // The cast makes this a no-op for a destination of another type. Both fields are handed over
    // even when they are null records.
    void prepareForSegue(StoryboardSegue& segue, QObject*) override
    {
        if (auto* list = segue.destinationAs<StudentTasksViewController>()) {
            list->student = person;
            list->classToShow = filter;
        }
    }

private:
    Record person;
    Record filter;
};

} // namespace

void StudentWorkspace::SetUp()
{
    Timing::setSpeed(1000.0);
    // The storyboard is shared by the whole process, so it is emptied before the segue table is
    // registered again.
    Storyboard::main().clear();
    SegueTable::registerAll(Storyboard::main());

    ann = signUp(QStringLiteral("Ann Lee"), Role::Student, &annEmail);
    paul = signUp(QStringLiteral("Paul Lee"), Role::Parent, &paulEmail);
    server.makeRecord(Kind::Parenthood, {{Key::parent, QVariant::fromValue(paul)},
                                         {Key::child, QVariant::fromValue(ann)}});
    // Comes before makeClass, which reads the teacher member to fill in the class.
    teacher = signUp(QStringLiteral("Tess Teacher"), Role::Teacher);
    algebra = makeClass(QStringLiteral("Algebra 1"));
    annInAlgebra = addMember(algebra, ann, 12);
    // Each sign-up changes the session user, so Tess holds the session by now; without this login
    // the tests would not start as Ann.
    logInAs(annEmail);
}

void StudentWorkspace::TearDown()
{
    for (AlertView* alert : AlertView::visibleAlerts()) {
        alert->deleteLater();
    }
    // Destroys the window before the storyboard is cleared and the speed restored. The stack
    // member is a plain pointer that startMyTasks sets anew.
    window.reset();
    Storyboard::main().clear();
    Timing::setSpeed(1.0);
}

Record StudentWorkspace::signUp(const QString& fullName, const QString& role, QString* email)
{
    // The counter is raised before use, so SetUp gives Ann number 1, Paul 2 and Tess 3, and a
    // test's own sign-ups go on from 4 without clashing.
    const QString address = QStringLiteral("user%1@school.org").arg(++accounts);
    if (email) {
        *email = address;
    }
    return server.signUp(address, password, {{Key::fullName, fullName}, {Key::role, role}});
}

Record StudentWorkspace::makeClass(const QString& name)
{
    return server.makeRecord(Kind::Class, {{Key::name, name},
                                           {Key::teacher, QVariant::fromValue(teacher)},
                                           {Key::classCode, QStringLiteral("QWERT")},
                                           {Key::classType, ClassType::Math}});
}

Record StudentWorkspace::addMember(const Record& theClass, const Record& member, int points)
{
    return server.makeRecord(Kind::ClassMember, {{Key::theClass, QVariant::fromValue(theClass)},
                                                 {Key::theStudent, QVariant::fromValue(member)},
                                                 {Key::pointsEarned, points}});
}

Record StudentWorkspace::addTask(const Record& theClass, const QString& name, const QDateTime& due,
                                 const QString& points)
{
    return server.makeRecord(Kind::Task, {{Key::name, name},
                                          {Key::description, name + QStringLiteral(", all of it")},
                                          {Key::dueDate, due},
                                          {Key::points, points},
                                          {Key::forStudents, true},
                                          {Key::forParents, true},
                                          {Key::teacher, QVariant::fromValue(teacher)},
                                          {Key::myClass, QVariant::fromValue(theClass)}});
}

Record StudentWorkspace::addCopy(const Record& task, const Record& assignee, bool completed,
                                 const Record& theStudent)
{
    Record copy(Kind::TaskCompletion);
    copy.set(Key::task, task);
    copy.set(Key::isCompleted, completed);
    copy.set(Key::asignee, assignee);
    // With no student given the key is left unset, not stored as a null record; a parent's copy
    // passes the child here.
    if (!theStudent.isNull()) {
        copy.set(Key::theStudent, theStudent);
    }
    if (completed) {
        // What the store keeps on a copy whose marking gave the task's points: un-marking
        // takes back this much.
        const auto points = quillora::wire::TaskPoints::parse(task.text(Key::points).toStdString());
        // Points "30" are held as 30, and text that does not parse as 0. The membership is not
        // touched here, so a test that needs a matching total sets it itself.
        copy.set(QStringLiteral("pointsHeld"), static_cast<qint64>(points.value_or(0)));
    }
    server.save(copy);
    return copy;
}

qint64 StudentWorkspace::storedPoints(const Record& member)
{
    // Looks at the record as the app left it, before the reload. EXPECT is used because gtest's
    // ASSERT macros need a function returning void.
    EXPECT_FALSE(member.hasUnsavedChanges()) << "the app left a change of points unstored";
    return server.reload(member).integer(Key::pointsEarned);
}

bool StudentWorkspace::storedCompletion(const Record& copy)
{
    EXPECT_FALSE(copy.hasUnsavedChanges()) << "the app left a change of the flag unstored";
    return server.reload(copy).boolean(Key::isCompleted);
}

void StudentWorkspace::logInAs(const QString& email)
{
    server.logIn(email, password);
}

StudentTasksViewController* StudentWorkspace::openMyTasks(const Record& person,
                                                          const Record& filter)
{
    startMyTasks(person, filter);
    return waitForReloadedList();
}

StudentTasksViewController* StudentWorkspace::startMyTasks(const Record& person,
                                                           const Record& filter)
{
    auto* home = new TasksHome(person, filter);
    stack = new NavigationController(home);
    window = std::make_unique<Window>();
    window->setRootViewController(stack);
    window->show();
    // The segue needs the home already inside the stack. It runs prepareForSegue above, and the
    // list is read off the stack straight afterwards, with no wait for its appearance or loading.
    home->performSegue(QStringLiteral("toTasks"), home);
    auto* list = dynamic_cast<StudentTasksViewController*>(stack->topViewController());
    EXPECT_NE(list, nullptr) << "\"toTasks\" does not open My Tasks";
    return list;
}

StudentTaskViewController* StudentWorkspace::openTask(TableView* table, const IndexPath& path)
{
    table->tapRowAtIndexPath(path);
    // Gives null if the task screen has not appeared within the default 5 seconds, so callers
    // check before using it.
    return waitForTop<StudentTaskViewController>();
}

void StudentWorkspace::confirmMarking(StudentTaskViewController* screen)
{
    // Callers pass the result of opening a task straight in, so null is caught here. A failed
    // ASSERT leaves only this function; the calling test runs on.
    ASSERT_NE(screen, nullptr);
    QTest::mouseClick(screen->markCompleteButton, Qt::LeftButton);
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->pressButton(QStringLiteral("Yes")));
    // QPointer turns null when the screen object is destroyed, so the wait covers its deletion and
    // not just its leaving the top of the stack.
    QPointer<StudentTaskViewController> guarded = screen;
    ASSERT_TRUE(QTest::qWaitFor([&] { return guarded.isNull(); }, 5000))
        << "the task screen did not leave after the marking";
}

StudentTasksViewController* StudentWorkspace::waitForReloadedList()
{
    StudentTasksViewController* list = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up afresh on each poll, because another screen may still be on top. On a
            // timeout the failure is recorded and the last lookup is returned, which can be null
            // or a list that has not finished loading.
            list = dynamic_cast<StudentTasksViewController*>(stack->topViewController());
            return list && list->appearance() == ViewController::Appearance::Appeared &&
                   list->hasLoadedTasks;
        },
        5000));
    return list;
}

AlertView* StudentWorkspace::waitForAlert()
{
    (void)QTest::qWaitFor([] { return AlertView::visibleAlert() != nullptr; }, 2000);
    // The outcome of the wait is dropped and the alert read again, so null after 2 seconds is how
    // callers learn that none came up.
    return AlertView::visibleAlert();
}

QList<QPair<QString, QString>> StudentWorkspace::rows(TableView* table, int section)
{
    QList<QPair<QString, QString>> shown;
    for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
        TableViewCell* cell = table->cellForRowAtIndexPath({section, row});
        // Rows without a cell are skipped, so the result can be shorter than the section and its
        // indexes need not match row numbers.
        if (cell) {
            shown.append({cell->textLabel()->text(), cell->detailTextLabel()->text()});
        }
    }
    return shown;
}
