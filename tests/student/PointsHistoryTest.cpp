// The history of a membership's points as the student reads it from the class board: the
// store's ledger, newest first, each move in words with its points signed.

#include "RewardFixture.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "model/Schema.h"
#include "student/SingleClassTaskViewController.h"
#include "student/StudentTaskViewController.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"
#include "views/PointsHistoryViewController.h"

#include <QDateTime>

class PointsHistoryTest : public RewardFixture
{
protected:
    // The board of Algebra 1, once the membership and the tasks are in.
    SingleClassTaskViewController* openBoard()
    {
        auto* board = makeBoard();
        showStack({board});
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return board->hasLoadedReward && board->hasLoadedTasks; }));
        return board;
    }

    // The board's "Points history" pressed; the history on top, its load not awaited.
    PointsHistoryViewController* openHistory(SingleClassTaskViewController* board)
    {
        EXPECT_TRUE(board->pointsHistoryButton->isEnabled());
        QTest::mouseClick(board->pointsHistoryButton, Qt::LeftButton);
        auto* history = dynamic_cast<PointsHistoryViewController*>(stack->topViewController());
        EXPECT_NE(history, nullptr) << "\"Points history\" does not open the history";
        return history;
    }

    static QString today()
    {
        return QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy"));
    }
};

// A task marked done and a reward claimed, both through the board: the claim comes first,
// then the marking, each with its name, its points signed and the day.
TEST_F(PointsHistoryTest, ListsTheMarkingAndTheClaimNewestFirst)
{
    const Record reward = addReward(myClass, QStringLiteral("Pizza party"), 10);
    const Record membership = addMembership(myClass, 0, reward);
    const Record essay =
        server.makeRecord(Kind::Task, {{Key::name, QStringLiteral("Essay")},
                                       {Key::myClass, QVariant::fromValue(myClass)},
                                       {Key::points, QStringLiteral("10")},
                                       {Key::forStudents, true},
                                       {Key::dueDate, QDateTime::currentDateTimeUtc().addDays(3)}});
    server.makeRecord(Kind::TaskCompletion, {{Key::task, QVariant::fromValue(essay)},
                                             {Key::asignee, QVariant::fromValue(student)},
                                             {Key::isCompleted, false}});
    auto* board = openBoard();
    ASSERT_NE(board, nullptr);
    ASSERT_EQ(board->uncompletedTasks.size(), 1);

    board->tableView->tapRowAtIndexPath({1, 0}); // the uncompleted section
    auto* task = waitForTop<StudentTaskViewController>();
    ASSERT_NE(task, nullptr);
    QTest::mouseClick(task->markCompleteButton, Qt::LeftButton);
    AlertView* confirm = waitForAlert();
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(confirm->pressButton(QStringLiteral("Yes")));
    ASSERT_EQ(waitForTop<SingleClassTaskViewController>(), board);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return board->hasLoadedReward && !board->buyRewardButton->isHidden();
    })) << "the marking's 10 points did not reach the board";

    QTest::mouseClick(board->buyRewardButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->view()->findChild<LoadingView*>(); }));
    ASSERT_EQ(AlertView::visibleAlert(), nullptr) << "the claim was refused";

    auto* history = openHistory(board);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->title(), "Points history");
    EXPECT_EQ(rows(history->tableView), QStringList({"Loading points..."}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->hasLoadedEntries; }));
    EXPECT_EQ(rows(history->tableView),
              QStringList({"Pizza party | -10 · Reward claimed · " + today(),
                           "Essay | +10 · Task done · " + today()}));
    EXPECT_EQ(history->tableView->headerTitleForSection(0), "Algebra 1: 0 points now");
    EXPECT_EQ(history->classMember, membership);
    Screenshot::save(window.get(), QStringLiteral("points-history"));
}

// Nothing moved yet: said in words. A history that cannot be read says so, never an
// empty list, and a tap on that row reads it again.
TEST_F(PointsHistoryTest, SaysWhenThereAreNoPointsYetAndWhenTheHistoryCannotBeRead)
{
    addMembership(myClass, 0);
    auto* board = openBoard();
    ASSERT_NE(board, nullptr);
    auto* history = openHistory(board);
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->hasLoadedEntries; }));
    EXPECT_EQ(rows(history->tableView), QStringList({"No points yet."}));
    Screenshot::save(window.get(), QStringLiteral("points-history-empty"));

    stack->popViewControllerAnimated(false);
    ASSERT_EQ(waitForTop<SingleClassTaskViewController>(), board);
    server.stop();
    history = openHistory(board);
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->loadFailed(); }, TestServer::waitMs));
    EXPECT_EQ(rows(history->tableView), QStringList({FailureAlert::retryRowText}));
    history->tableView->tapRowAtIndexPath({0, 0});
    EXPECT_FALSE(history->loadFailed());
    EXPECT_EQ(rows(history->tableView), QStringList({"Loading points..."}));
}

// Without a membership in the class there is no history to open.
TEST_F(PointsHistoryTest, WithoutAMembershipTheBoardOffersNoHistory)
{
    auto* board = openBoard();
    ASSERT_NE(board, nullptr);
    EXPECT_FALSE(board->pointsHistoryButton->isEnabled());
    QTest::mouseClick(board->pointsHistoryButton, Qt::LeftButton);
    EXPECT_EQ(stack->topViewController(), board);
}
