#pragma once

#include "TestServer.h"
#include "kit/IndexPath.h"
#include "kit/NavigationController.h"
#include "kit/Window.h"
#include "model/Record.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class AlertView;
class StudentTaskViewController;
class StudentTasksViewController;
class TableView;

// The task side of the student workspace against a real store: a teacher's class "Algebra
// 1" with the student Ann Lee (a member with points) and her parent Paul Lee, tasks handed
// to them by hand, and a stack whose home (position 0) opens "My Tasks" for a person, as
// the student's and the parent's homes do, with the app's segue table and timers running
// fast.
class StudentWorkspace : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs up someone new, who becomes the session user.
    Record signUp(const QString& fullName, const QString& role, QString* email = nullptr);
    // A class of the teacher's, with `student` a member holding `points`.
    Record makeClass(const QString& name);
    Record addMember(const Record& theClass, const Record& member, int points);
    Record addTask(const Record& theClass, const QString& name, const QDateTime& due,
                   const QString& points = QStringLiteral("10"));
    // A completed copy holds the task's points, as the store keeps them for a marking.
    Record addCopy(const Record& task, const Record& assignee, bool completed,
                   const Record& theStudent = Record());
    // What the store holds now (read afresh, past the client's copy).
    qint64 storedPoints(const Record& member);
    bool storedCompletion(const Record& copy);

    void logInAs(const QString& email);

    // Shows the home, which performs "toTasks" handing over `person` (none: the list shows
    // the session user's own copies) and the filter class, and waits for the list to load.
    StudentTasksViewController* openMyTasks(const Record& person = Record(),
                                            const Record& filter = Record());
    // The same without waiting: the list is on top, its first load under way.
    StudentTasksViewController* startMyTasks(const Record& person = Record(),
                                             const Record& filter = Record());
    // Taps a task row of the list, or of the completed list, and waits for the task screen.
    StudentTaskViewController* openTask(TableView* table, const IndexPath& path);
    // Presses the task screen's button and "Yes", then waits until the screen has gone.
    void confirmMarking(StudentTaskViewController* screen);
    // The list on top once it has appeared and loaded again.
    StudentTasksViewController* waitForReloadedList();

    template <typename Screen> Screen* waitForTop(int timeoutMs = 5000)
    {
        Screen* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = dynamic_cast<Screen*>(stack->topViewController());
                return found && found->appearance() == ViewController::Appearance::Appeared;
            },
            timeoutMs);
        return shown ? found : nullptr;
    }
    AlertView* waitForAlert();
    // Each row of a section as (text, detail).
    static QList<QPair<QString, QString>> rows(TableView* table, int section);

    TestServer server;
    Record teacher;
    Record ann;
    QString annEmail;
    Record paul; // Ann's parent
    QString paulEmail;
    Record algebra;
    Record annInAlgebra; // Ann's membership, 12 points
    std::unique_ptr<Window> window;
    NavigationController* stack = nullptr;

    static inline const QString password = QStringLiteral("secret-pass");

private:
    int accounts = 0;
};
