// The class task board: the progress towards the reward chosen in the class, the claim
// from the board, and the way to the reward choice.

#include "RewardFixture.h"
#include "StallingProxy.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "student/AllRewardsTableViewController.h"
#include "student/SingleClassTaskViewController.h"
#include "student/StudentTaskViewController.h"
#include "views/LoadingView.h"
#include "views/ProgressRing.h"

#include <QDateTime>
#include <QJsonArray>

// Opens the board on a stack and reads its public widgets and fields, then compares them with what
// the store holds. The records have to be saved before openBoard(), since the board loads them as
// it appears.
class ClassTaskBoardTest : public RewardFixture
{
protected:
    // The board of Algebra 1 for the student, once the membership and the tasks are in.
    SingleClassTaskViewController* openBoard()
    {
        auto* board = makeBoard();
        showStack({board});
        // Returning while the ring still moves would let a screenshot catch it half way. EXPECT is
        // used because ASSERT cannot stand in a function that returns a value; after a timeout the
        // board is still returned and the test goes on, marked as failed.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return board->hasLoadedReward && board->hasLoadedTasks &&
                   board->progressBarView->displayedProgress() ==
                       board->progressBarView->progress(); // the ring's animation has ended
        }));
        return board;
    }

    static bool claimShown(SingleClassTaskViewController* board)
    {
        // isHidden() asks about the button itself; isVisible() would also depend on its parents
        // being on screen.
        return !board->buyRewardButton->isHidden();
    }

    // Makes a task worth 10 points, due in three days, and the student's own uncompleted copy of
    // it. The copy is what ties the task to the student.
    void addTaskFor(const Record& theClass, const QString& name)
    {
        const Record task = server.makeRecord(
            Kind::Task, {{Key::name, name},
                         {Key::myClass, QVariant::fromValue(theClass)},
                         {Key::points, QStringLiteral("10")},
                         {Key::dueDate, QDateTime::currentDateTimeUtc().addDays(3)}});
        server.makeRecord(Kind::TaskCompletion, {{Key::task, QVariant::fromValue(task)},
                                                 {Key::asignee, QVariant::fromValue(student)},
                                                 {Key::isCompleted, false}});
    }
};

TEST_F(ClassTaskBoardTest, ShowsTheProgressTowardsTheRewardAndTheClaimOnceThePointsSuffice)
{
    // One state of the membership and what the board must make of it. The line shows the raw
    // numbers, while the ring stays within 0 and 1.
    struct Case
    {
        int points;
        int price;
        QString line;
        double ring; // as the ring shows it, clamped
        bool claim;
    };
    // The ring is points divided by price: 9/10 gives 0.9 and no claim, while 12/10 gives 1.2,
    // shown as 1.0 with the claim. A price of 0 must not upset it: 0/0 counts as no progress, and
    // 3/0 as a full ring that can be claimed.
    const QList<Case> cases = {
        {9, 10, "9/10 points earned towards Pizza party!", 0.9, false},
        {10, 10, "10/10 points earned towards Pizza party!", 1.0, true},
        {12, 10, "12/10 points earned towards Pizza party!", 1.0, true},
        {0, 0, "0/0 points earned towards Pizza party!", 0.0, false}, // not a number
        {3, 0, "3/0 points earned towards Pizza party!", 1.0, true},  // infinite
    };
    // One membership serves all the cases; each round overwrites its points and its reward, saves
    // it and opens a new board on it.
    Record membership = addMembership(myClass, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        membership.set(Key::pointsEarned, c.points);
        membership.set(Key::desiredReward,
                       addReward(myClass, QStringLiteral("Pizza party"), c.price));
        ASSERT_TRUE(server.save(membership));
        auto* board = openBoard();
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->title(), "Algebra 1");
        EXPECT_EQ(board->rewardLabel->text(), c.line);
        // Compared with a tolerance, as a fraction such as 0.9 has no exact binary form.
        EXPECT_NEAR(board->progressBarView->progress(), c.ring, 1e-6);
        EXPECT_EQ(claimShown(board), c.claim);
        EXPECT_EQ(board->changeRewardButton->title(), "Change reward");
        EXPECT_TRUE(board->changeRewardButton->isEnabled());
        if (c.points == 9) {
            Screenshot::save(window.get(), QStringLiteral("class-board-below-price"));
        }
        // The board of this case goes with its window, so the next round cannot read a stale one.
        window.reset();
    }
}

TEST_F(ClassTaskBoardTest, AClaimSpendsThePriceAndTheBoardShowsNoRewardAfterwards)
{
    addTaskFor(myClass, QStringLiteral("Chapter 7 exercises"));
    // A task of another class for the same student, to show that the board filters by class.
    addTaskFor(makeClass(QStringLiteral("Biology")), QStringLiteral("Leaf drawing"));
    const Record reward = addReward(myClass, QStringLiteral("Pizza party"), 10);
    const Record membership = addMembership(myClass, 12, reward);
    auto* board = openBoard();
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(claimShown(board));
    ASSERT_EQ(board->uncompletedTasks.size(), 1); // the Biology task is not on this board
    EXPECT_EQ(board->uncompletedTasks.first().text(Key::name), "Chapter 7 exercises");
    Screenshot::save(window.get(), QStringLiteral("class-board-claim"));

    QTest::mouseClick(board->buyRewardButton, Qt::LeftButton);
    // Looked up straight after the click, with no wait between: the overlay must be up before the
    // store can answer.
    auto* overlay = board->view()->findChild<LoadingView*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->loadingText(), "Claiming...");
    EXPECT_TRUE(overlay->hasNavBar());
    // The overlay's going marks the end of the claim; the checks below would be too early before
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->view()->findChild<LoadingView*>(); }));

    EXPECT_EQ(stack->topViewController(), board); // the student stays on the board
    EXPECT_EQ(board->rewardLabel->text(), "No reward to work towards.");
    EXPECT_EQ(board->changeRewardButton->title(), "Choose a reward");
    EXPECT_FALSE(claimShown(board));
    EXPECT_EQ(board->progressBarView->progress(), 0);
    // 12 points held less the price of 10.
    EXPECT_EQ(board->pointsEarned, 2);
    // The points left are shown with no reward to work towards.
    EXPECT_FALSE(board->pointsLabel->isHidden());
    EXPECT_EQ(board->pointsLabel->text(), "You hold 2 points in this class.");
    // Read from the store, so that a board which only changed its own display would not pass.
    const Record stored = storedMembership(membership);
    EXPECT_EQ(stored.integer(Key::pointsEarned), 2);
    EXPECT_FALSE(stored.reference(Key::desiredReward));
    EXPECT_EQ(claimers(reward), QStringList({student.objectId()}));
}

// A marking leaves the app as the copy's flip alone, with no change of points; the store
// moves the points itself, and the board the student comes back to shows them.
TEST_F(ClassTaskBoardTest, AMarkingSendsOnlyTheFlipAndTheBoardShowsTheStoresPoints)
{
    addTaskFor(myClass, QStringLiteral("Chapter 7 exercises")); // worth 10
    // At 30 the reward stays out of reach even after the marking, 12 + 10 = 22, so the board goes
    // on showing progress.
    const Record reward = addReward(myClass, QStringLiteral("Pizza party"), 30);
    const Record membership = addMembership(myClass, 12, reward);
    // The proxy stands between the app's client and the store, so the test can hold a request and
    // read its body.
    StallingProxy proxy(server.url());
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    // The client starts afresh: the board is handed this client's records, as the home would.
    myClass =
        server.findAll(Query(Kind::Class).whereEqual(Key::objectId, myClass.objectId())).value(0);
    student = ObjectStore::shared().sessionUser();
    auto* board = openBoard();
    ASSERT_NE(board, nullptr);
    ASSERT_EQ(board->rewardLabel->text(), "12/30 points earned towards Pizza party!");
    board->tableView->tapRowAtIndexPath({1, 0});
    auto* screen = waitForTop<StudentTaskViewController>();
    ASSERT_NE(screen, nullptr);

    // Set before the press, or the batch could pass through before the proxy knows to hold it.
    proxy.holdNext("POST /v1/batch");
    QTest::mouseClick(screen->markCompleteButton, Qt::LeftButton);
    ASSERT_NE(waitForAlert(), nullptr);
    ASSERT_TRUE(AlertView::visibleAlert()->pressButton(QStringLiteral("Yes")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !proxy.heldJson().isEmpty(); }));
    const QJsonArray writes = proxy.heldJson().value("writes").toArray();
    ASSERT_EQ(writes.size(), 1);
    const QJsonObject flip = writes.first().toObject();
    EXPECT_EQ(flip.value("update").toString(), Kind::TaskCompletion);
    // The whole object is compared, so any further field sent with the flip, points included,
    // would fail here.
    EXPECT_EQ(flip.value("set").toObject(), QJsonObject({{"isCompleted", true}}));
    EXPECT_FALSE(flip.contains("increment"));
    // The store has not seen the marking until now; the 22 points can only come after this.
    proxy.release();

    // The first load already set hasLoadedReward, so the wait also asks for the new line, which
    // only a fresh load can bring.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return stack->topViewController() == board && board->hasLoadedReward &&
               board->rewardLabel->text() == "22/30 points earned towards Pizza party!";
    })) << board->rewardLabel->text().toStdString();
    EXPECT_EQ(board->pointsEarned, 22);
    EXPECT_EQ(storedMembership(membership).integer(Key::pointsEarned), 22);
}

// Another phone spent the points after the board loaded: the claim is refused, the student
// reads why, nothing is spent, and the board shows what the store holds.
TEST_F(ClassTaskBoardTest, AClaimThePointsNoLongerCoverIsRefusedAndTheBoardCatchesUp)
{
    const Record reward = addReward(myClass, QStringLiteral("Pizza party"), 10);
    const Record membership = addMembership(myClass, 12, reward);
    auto* board = openBoard();
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(claimShown(board));
    // Changes the stored points behind the board's back: the board still shows 12 and offers the
    // claim, while the store holds 3, less than the price of 10.
    Record elsewhere = storedMembership(membership);
    elsewhere.set(Key::pointsEarned, 3);
    ASSERT_TRUE(server.save(elsewhere));

    QTest::mouseClick(board->buyRewardButton, Qt::LeftButton);
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Reward not claimed");
    EXPECT_TRUE(alert->message().contains("Nothing was claimed")) << alert->message().toStdString();
    alert->pressButton(QStringLiteral("Ok"));
    // The line changes only when the board has loaded the membership again, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return board->rewardLabel->text() == "3/10 points earned towards Pizza party!"; }));
    EXPECT_FALSE(claimShown(board));
    EXPECT_TRUE(claimers(reward).isEmpty());
    const Record stored = storedMembership(membership);
    EXPECT_EQ(stored.integer(Key::pointsEarned), 3);
    // A refused claim leaves the choice in place, so the student goes on working towards the same
    // reward.
    EXPECT_EQ(stored.reference(Key::desiredReward).objectId(), reward.objectId());
}

// Points that did not come are not shown as none: no "No reward to work towards.", no ring at
// 0 %, no claim and no choice made over nothing; "Try Again" loads them once the store answers.
TEST_F(ClassTaskBoardTest, PointsThatCouldNotLoadAreSaidSoAndLoadAgain)
{
    const Record reward = addReward(myClass, QStringLiteral("Pizza party"), 10);
    addMembership(myClass, 12, reward);
    StallingProxy proxy(server.url());
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    myClass =
        server.findAll(Query(Kind::Class).whereEqual(Key::objectId, myClass.objectId())).value(0);
    student = ObjectStore::shared().sessionUser();
    // Refusing starts before the board is made, so that its very first load fails.
    proxy.refuse();
    auto* board = makeBoard();
    showStack({board});
    // hasLoadedReward means that the load has ended, well or not; rewardLoadFailed tells the two
    // apart. openBoard() is not used here, as it also waits for the tasks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->hasLoadedReward; }));
    EXPECT_EQ(board->rewardLabel->text(), "Your points could not be loaded.");
    EXPECT_TRUE(board->pointsLabel->isHidden());
    EXPECT_TRUE(board->rewardLoadFailed);
    EXPECT_TRUE(board->progressBarView->isHidden());
    EXPECT_FALSE(claimShown(board));
    // A choice made now would rest on a membership and points that the board does not have.
    EXPECT_FALSE(board->changeRewardButton->isEnabled());
    EXPECT_FALSE(board->reloadPointsButton->isHidden());

    proxy.resume();
    QTest::mouseClick(board->reloadPointsButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // 12 points against a price of 10: the same board recovers in full, claim included,
        // without being opened again.
        return board->rewardLabel->text() == "12/10 points earned towards Pizza party!";
    })) << board->rewardLabel->text().toStdString();
    EXPECT_FALSE(board->rewardLoadFailed);
    EXPECT_FALSE(board->progressBarView->isHidden());
    EXPECT_TRUE(claimShown(board));
    EXPECT_TRUE(board->reloadPointsButton->isHidden());
}

TEST_F(ClassTaskBoardTest, WithoutAMembershipTheBoardShowsNoRewardAndStillOpensTheChoice)
{
    // The class does have a reward, so "No reward" below comes from the missing membership and not
    // from an empty class.
    addReward(myClass, QStringLiteral("Homework pass"), 25);
    auto* board = openBoard();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->rewardLabel->text(), "No reward to work towards.");
    EXPECT_EQ(board->changeRewardButton->title(), "Choose a reward");
    EXPECT_FALSE(claimShown(board));
    EXPECT_EQ(board->pointsEarned, 0);
    EXPECT_TRUE(board->pointsLabel->isHidden()); // no membership, no points to speak of
    Screenshot::save(window.get(), QStringLiteral("class-board-no-reward"));

    QTest::mouseClick(board->changeRewardButton, Qt::LeftButton);
    auto* choice = waitForTop<AllRewardsTableViewController>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->theClass, myClass);
    // The choice is handed null records and 0 points when there is no membership, and has to open
    // all the same.
    EXPECT_TRUE(choice->classMember.isNull());
    EXPECT_TRUE(choice->desiredReward.isNull());
    EXPECT_EQ(choice->studentsCurrentPoints, 0);
}

// The choice gets the board's membership, points and reward, and a reward deleted since it
// was chosen shows as no reward.
TEST_F(ClassTaskBoardTest, TheChoiceGetsWhatTheBoardHoldsAndADeletedRewardShowsAsNone)
{
    // A price of 50 against 30 points keeps the claim hidden from the start.
    const Record pizza = addReward(myClass, QStringLiteral("Pizza party"), 50);
    const Record membership = addMembership(myClass, 30, pizza);
    auto* board = openBoard();
    ASSERT_NE(board, nullptr);
    QTest::mouseClick(board->changeRewardButton, Qt::LeftButton);
    auto* choice = waitForTop<AllRewardsTableViewController>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->classMember.objectId(), membership.objectId());
    EXPECT_EQ(choice->desiredReward.objectId(), pizza.objectId());
    EXPECT_EQ(choice->studentsCurrentPoints, 30);

    // Deleted while the choice covers the board, which still holds the old record; going back has
    // to make it load again.
    ASSERT_TRUE(server.remove(pizza));
    stack->popViewControllerAnimated(false);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return board->hasLoadedReward && board->rewardLabel->text() == "No reward to work towards.";
    }));
    // The deleted reward costs nothing: the 30 points stay with the student.
    EXPECT_EQ(board->pointsEarned, 30);
    EXPECT_FALSE(claimShown(board));
}
