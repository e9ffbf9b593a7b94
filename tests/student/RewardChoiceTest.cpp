// Choosing a reward: the class's list without the reward already wanted, one reward with
// its confirmation, and the rewards screen of all the student's classes, whose choice is
// stored on the membership of the reward's class.

#include "RewardFixture.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "student/AllRewardsTableViewController.h"
#include "student/SingleClassTaskViewController.h"
#include "student/SingleRewardViewController.h"
#include "student/StudentRewardViewController.h"
#include "views/FailureAlert.h"

// Takes the student through both ways of choosing a reward, by taps on the shown screens, and
// checks the rows offered as well as what the membership in the store holds afterwards. The tests
// put rewards and memberships into the store first, then open a screen through a helper that
// returns once its rewards are loaded. A choice runs from a row to the single reward, to the alert
// and, after "Yes", back to the screen below, so the stack and the store are read last.
class RewardChoiceTest : public RewardFixture
{
protected:
    // The class list as the board opens it, over the board at position 1.
    AllRewardsTableViewController* openClassList(const Record& membership,
                                                 const Record& desired = Record())
    {
        auto* list = new AllRewardsTableViewController;
        // The list is given its class, wanted reward, points and membership before it goes on the
        // stack, so they are in place when it appears and loads.
        list->theClass = myClass;
        list->desiredReward = desired;
        list->studentsCurrentPoints = membership.integer(Key::pointsEarned);
        list->classMember = membership;
        // The board lies under the list because a confirmed choice returns to it: home 0, board 1,
        // list 2.
        showStack({makeBoard(), list});
        // EXPECT, not ASSERT: the fatal form works only in functions that return void. A timeout
        // is therefore recorded as a failure and the list is still returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->hasLoadedRewards; }));
        return list;
    }

    // Only the wanted reward is handed over here; the classes and their points come from the
    // student's memberships. The rewards are an optional, so an empty result also ends the wait,
    // which the test of a student without classes relies on.
    StudentRewardViewController* openUserLevelScreen(const Record& desired = Record())
    {
        auto* screen = new StudentRewardViewController;
        screen->desiredReward = desired;
        showStack({screen});
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->rewards.has_value(); }));
        return screen;
    }

    // Taps the row and confirms (or not) in the "Change Reward?" alert.
    SingleRewardViewController* chooseRow(TableView* table, int row, const QString& answer)
    {
        table->tapRowAtIndexPath({0, row});
        auto* single = waitForTop<SingleRewardViewController>();
        // Null tells the caller that the tap opened no reward within the wait; callers check for
        // it before going on.
        if (!single) {
            return nullptr;
        }
        QTest::mouseClick(single->changeRewardButton, Qt::LeftButton);
        AlertView* alert = waitForAlert();
        EXPECT_NE(alert, nullptr);
        // The EXPECT above does not stop the helper, so a missing alert has to be kept from being
        // dereferenced.
        if (alert) {
            EXPECT_EQ(alert->title(), "Change Reward?");
            EXPECT_EQ(alert->message(), QStringLiteral("Are you sure you want to change your "
                                                       "reward to %1?")
                                            .arg(single->reward.text(Key::title)));
            EXPECT_EQ(alert->buttonTitles(), QStringList({"No", "Yes"}));
            // Nothing is awaited after the press: the caller waits for the screen that should
            // follow, or gives a "No" time to do nothing.
            alert->pressButton(answer);
        }
        return single;
    }
};

TEST_F(RewardChoiceTest, TheClassListLeavesOutTheWantedRewardAndShowsPointsAgainstEachPrice)
{
    const Record pizza = addReward(myClass, QStringLiteral("Pizza party"), 50);
    addReward(myClass, QStringLiteral("Homework pass"), 25);
    addReward(myClass, QStringLiteral("Class DJ"), 40);
    addReward(makeClass(QStringLiteral("Biology")), QStringLiteral("Lab coat"), 5);
    const Record membership = addMembership(myClass, 30, pizza);

    // Built by hand because openClassList returns only after the load, when the "Loading..." row
    // is already gone.
    auto* list = new AllRewardsTableViewController;
    list->theClass = myClass;
    list->desiredReward = pizza;
    list->studentsCurrentPoints = 30;
    list->classMember = membership;
    showStack({makeBoard(), list});
    // showStack waits for the list to appear, and a quick answer can arrive in that time, so the
    // loading row is checked only while the load is still running.
    if (!list->hasLoadedRewards) {
        EXPECT_EQ(rows(list->tableView), QStringList({"Loading..."}));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasLoadedRewards; }));
    EXPECT_EQ(list->title(), "Rewards");
    // The wanted pizza and the other class's lab coat are missing. Class DJ stays on offer
    // although 30 points do not reach its 40: a reward can be chosen before it is affordable.
    EXPECT_EQ(rows(list->tableView),
              QStringList({"Homework pass | 30/25 pts >", "Class DJ | 30/40 pts >"}));
    Screenshot::save(window.get(), QStringLiteral("class-reward-list"));
}

// A list that could not be loaded is not a class without rewards.
TEST_F(RewardChoiceTest, AClassListThatCannotLoadSaysSoAndTriesAgainWhenTapped)
{
    const Record membership = addMembership(myClass, 30);
    // Stopped only after the membership is stored, since adding it needs the store.
    server.stop();
    auto* list = new AllRewardsTableViewController;
    list->theClass = myClass;
    list->classMember = membership;
    showStack({makeBoard(), list});
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->loadFailed(); }));
    EXPECT_EQ(rows(list->tableView), QStringList({FailureAlert::retryRowText}));
    // Counted before the tap, so that a higher number afterwards proves the tap itself sent a
    // request.
    const int before = ObjectStore::shared().requestCount();
    list->tableView->tapRowAtIndexPath({0, 0});
    EXPECT_GT(ObjectStore::shared().requestCount(), before);
    // Read straight after the tap, before the event loop can deliver the new failure.
    EXPECT_EQ(rows(list->tableView), QStringList({"Loading..."}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->loadFailed(); }));
    EXPECT_EQ(stack->topViewController(), list);
}

TEST_F(RewardChoiceTest, AClassWithoutRewardsHasNoRowsAtAll)
{
    auto* list = openClassList(addMembership(myClass, 0));
    ASSERT_NE(list, nullptr);
    // No explaining row here, unlike the rewards screen, which puts its message in a row.
    EXPECT_EQ(list->tableView->numberOfRowsInSection(0), 0);
}

TEST_F(RewardChoiceTest, YesStoresTheChoiceOnTheMembershipAndReturnsToTheBoard)
{
    const Record pizza = addReward(myClass, QStringLiteral("Pizza party"), 50);
    const Record pass = addReward(myClass, QStringLiteral("Homework pass"), 25);
    const Record membership = addMembership(myClass, 30, pizza);
    auto* list = openClassList(membership, pizza);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(rows(list->tableView), QStringList({"Homework pass | 30/25 pts >"}));

    list->tableView->tapRowAtIndexPath({0, 0});
    auto* single = waitForTop<SingleRewardViewController>();
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->title(), "Homework pass");
    EXPECT_EQ(single->descriptionLabel->text(), "Homework pass, earned in class");
    EXPECT_EQ(single->pointsLabel->text(), "25");
    Screenshot::save(window.get(), QStringLiteral("single-reward"));
    QTest::mouseClick(single->changeRewardButton, Qt::LeftButton);
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    Screenshot::save(window.get(), QStringLiteral("single-reward-alert"));
    alert->pressButton(QStringLiteral("Yes"));

    auto* shownBoard = waitForTop<SingleClassTaskViewController>();
    ASSERT_NE(shownBoard, nullptr);
    // Still at position 1, so the list and the reward were popped; a fresh board pushed on top
    // would sit at 4.
    EXPECT_EQ(stack->viewControllers().indexOf(shownBoard), 1);
    // The board shows the new choice when it appears again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownBoard->desiredReward == pass; }));
    const Record stored = storedMembership(membership);
    EXPECT_EQ(stored.reference(Key::desiredReward).objectId(), pass.objectId());
    // Choosing spends nothing: the 30 points stay whole although the new reward costs 25.
    EXPECT_EQ(stored.integer(Key::pointsEarned), 30);
}

TEST_F(RewardChoiceTest, NoChangesNothingAndStaysOnTheReward)
{
    const Record pizza = addReward(myClass, QStringLiteral("Pizza party"), 50);
    addReward(myClass, QStringLiteral("Homework pass"), 25);
    const Record membership = addMembership(myClass, 30, pizza);
    auto* list = openClassList(membership, pizza);
    ASSERT_NE(list, nullptr);
    auto* single = chooseRow(list->tableView, 0, QStringLiteral("No"));
    ASSERT_NE(single, nullptr);
    // Nothing signals that a "No" had no effect, so a wrong save or pop gets a moment to show
    // itself.
    QTest::qWait(100);
    EXPECT_EQ(stack->topViewController(), single);
    EXPECT_EQ(storedMembership(membership).reference(Key::desiredReward).objectId(),
              pizza.objectId());
}

// The rewards screen of the student home: only the rewards of the student's own classes,
// each with the points of its class; the user-level points (always 0) show nowhere.
TEST_F(RewardChoiceTest, TheRewardsScreenListsTheStudentsClassesWithTheirPoints)
{
    const Record biology = makeClass(QStringLiteral("Biology"));
    const Record history = makeClass(QStringLiteral("History"));
    addReward(myClass, QStringLiteral("Pizza party"), 50);
    addReward(biology, QStringLiteral("Lab coat"), 5);
    addReward(history, QStringLiteral("Museum trip"), 80); // not the student's class
    addMembership(myClass, 30);
    addMembership(biology, 7);

    auto* screen = openUserLevelScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title(), "Rewards");
    EXPECT_EQ(screen->desiredRewardLabel->text(), "No reward to work towards.");
    EXPECT_EQ(screen->tableView->headerTitleForSection(0), "Or work towards a different reward...");
    // Each reward is set against its own class's points, 30 in Algebra 1 and 7 in Biology, never
    // against their sum.
    EXPECT_EQ(rows(screen->tableView),
              QStringList({"Pizza party | 30/50 pts >", "Lab coat | 7/5 pts >"}));
    Screenshot::save(window.get(), QStringLiteral("student-rewards"));
}

TEST_F(RewardChoiceTest, TheRewardsScreenShowsTheRewardItWasGivenWithItsClassPoints)
{
    const Record pizza = addReward(myClass, QStringLiteral("Pizza party"), 50);
    addReward(myClass, QStringLiteral("Homework pass"), 25);
    addMembership(myClass, 30, pizza);
    auto* screen = openUserLevelScreen(pizza);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->desiredRewardLabel->text(), "30/50 points earned towards Pizza party!");
    EXPECT_EQ(rows(screen->tableView), QStringList({"Homework pass | 30/25 pts >"}));
}

TEST_F(RewardChoiceTest, AStudentWithoutClassesHasNoRewardsToChooseFrom)
{
    // The reward exists in the class, but without a membership the student is not offered it.
    addReward(myClass, QStringLiteral("Pizza party"), 50);
    auto* screen = openUserLevelScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(rows(screen->tableView), QStringList({"No rewards to choose from."}));
    // The message is itself a row and can be tapped, but it must not open a reward.
    screen->tableView->tapRowAtIndexPath({0, 0});
    QTest::qWait(50);
    EXPECT_EQ(stack->topViewController(), screen);
}

TEST_F(RewardChoiceTest, AChoiceOnTheRewardsScreenIsStoredOnThatClassMembership)
{
    const Record biology = makeClass(QStringLiteral("Biology"));
    addReward(myClass, QStringLiteral("Pizza party"), 50);
    const Record coat = addReward(biology, QStringLiteral("Lab coat"), 5);
    const Record algebraMember = addMembership(myClass, 30);
    const Record biologyMember = addMembership(biology, 7);
    auto* screen = openUserLevelScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(rows(screen->tableView).size(), 2);

    // Row 1 is the lab coat, row 0 the pizza party of the other class.
    ASSERT_NE(chooseRow(screen->tableView, 1, QStringLiteral("Yes")), nullptr);
    ASSERT_EQ(waitForTop<StudentRewardViewController>(), screen);
    // The tapped row must not stay selected once the screen is back.
    EXPECT_FALSE(screen->tableView->indexPathForSelectedRow().has_value());
    EXPECT_EQ(storedMembership(biologyMember).reference(Key::desiredReward).objectId(),
              coat.objectId());
    // The choice goes only to the membership of the reward's class; the Algebra 1 one still wants
    // nothing.
    EXPECT_FALSE(storedMembership(algebraMember).reference(Key::desiredReward));
}
