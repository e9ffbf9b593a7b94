#pragma once

#include "TestServer.h"
#include "kit/NavigationController.h"
#include "kit/Window.h"
#include "model/Record.h"

#include <QList>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class AlertView;
class SingleClassTaskViewController;
class TableView;

// Rewards from the student's side against a real store: a teacher's class with its
// rewards, a student in it (signed in) with a membership, and the student's stack in a
// shown window whose root stands in for the student home, with the app's segue table and
// timers running fast.
class RewardFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs up someone new, who becomes the session user.
    Record signUp(const QString& fullName, const QString& role);
    // Another teacher's class, with the student in it or not.
    Record makeClass(const QString& name);
    Record addReward(const Record& theClass, const QString& title, int pointsRequired);
    // The student's membership of a class, with points and, when given, a desired reward.
    Record addMembership(const Record& theClass, int pointsEarned,
                         const Record& desiredReward = Record());
    // The stored membership as the store holds it now (read through a fresh client).
    Record storedMembership(const Record& membership);
    // The ids of the users in the reward's "usersWhoEarned", as the store holds them.
    QStringList claimers(const Record& reward);
    // The student's board of "Algebra 1", not yet shown.
    SingleClassTaskViewController* makeBoard();

    // The student's stack: a bare screen for the home at position 0, then these screens pushed in
    // order; waits until the last has appeared.
    void showStack(const QList<ViewController*>& screens);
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
    // Each row of a section as "text | detail" (or just the text without a detail).
    static QStringList rows(TableView* table, int section = 0);

    TestServer server;
    Record teacher;
    Record myClass; // "Algebra 1", the student's class
    Record student;
    QString studentEmail;
    std::unique_ptr<Window> window;
    NavigationController* stack = nullptr;

    static inline const QString password = QStringLiteral("secret-pass");

private:
    int accounts = 0;
};
