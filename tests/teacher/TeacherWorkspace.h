#pragma once

#include "TestServer.h"
#include "kit/NavigationController.h"
#include "kit/Window.h"
#include "model/Record.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class AlertView;
class RewardsTableViewController;
class StudentListTableViewController;
class TasksTableViewController;
class TeacherHomeViewController;

// The teacher's workspace against a real store: a class with its people, the teacher
// signed in, and the teacher's stack (a home at position 0) in a shown window, with the
// app's segue table and timers running fast.
class TeacherWorkspace : public ::testing::Test
{
protected:
    // Who is in the class; every student can have parents (the first one found counts).
    struct RosterEntry
    {
        QString fullName;
        QStringList parentNames;
    };

    void SetUp() override;
    void TearDown() override;

    // Signs up the people, makes the teacher's class with the students in it (each with a
    // membership of 0 points), and leaves the teacher signed in.
    void makeClass(const QList<RosterEntry>& roster);
    // Every kind of student: Ann (one parent), Cal (none), Dee (two parents).
    void makeUsualClass();
    // A smaller class, enough where the parent rule does not matter: Ann (one parent), Ben.
    void makeSmallClass();

    Record addTask(const QString& name, const QDateTime& due, const QString& points = "10",
                   bool forStudents = true, bool forParents = true);
    Record addCopy(const Record& task, const Record& assignee, bool completed,
                   const Record& theStudent = Record());
    QList<Record> copiesOf(const Record& task);

    // A reward of the class, and a student's membership of the class (points and, when
    // given, the reward the student wants), the one the class made for a student of it.
    Record addReward(const QString& title, int pointsRequired);
    Record addMembership(const Record& student, int pointsEarned,
                         const Record& desiredReward = Record());

    // Pushes the reward list over the home, as the home's rewards button does, and waits
    // for the list to load.
    RewardsTableViewController* openRewardList();
    // Shows the home in a window and waits until it has found the class.
    TeacherHomeViewController* showHome();
    // Pushes the task list over the home, as the home's tasks button does, and waits for
    // the list to load.
    TasksTableViewController* openTaskList();
    // Pushes the roster over the home with the home's "Students" button; waits for the
    // roster to load unless told not to.
    StudentListTableViewController* openRoster(bool waitForStudents = true);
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
    // The bar's buttons as the user taps them.
    void tapRightBarButton();
    void tapLeftBarButton();
    void tapBackButton();
    AlertView* waitForAlert();
    // Waits until the editor or detail has gone back to the list and it has reloaded.
    TasksTableViewController* waitForReloadedList();

    // The store's state settles: the hand-out runs after the editor has gone back.
    static void settle() { QTest::qWait(300); }

    TestServer server;
    Record teacher;
    QString teacherEmail;
    Record myClass;
    QList<Record> students;                 // in roster order
    QHash<Record, QList<Record>> parentsOf; // student -> parents, in link order
    QHash<Record, Record> memberships;      // student -> membership of the class
    QHash<Record, QString> emailOf;         // student -> the address to log in with
    std::unique_ptr<Window> window;
    NavigationController* stack = nullptr;
    ViewController* home = nullptr;

    static inline const QString password = QStringLiteral("secret-pass");
    // Signs up someone new, who becomes the session user; the e-mail comes back in email.
    Record signUp(const QString& fullName, const QString& role, QString* email = nullptr);

private:
    int accounts = 0;
};
