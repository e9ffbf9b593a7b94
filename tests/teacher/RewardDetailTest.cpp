// The teacher's reward detail: who claimed the reward and who wants it with their points,
// rows that open a student or nothing, the deletion that leaves no membership wanting a
// deleted reward, and the lists loaded in two round trips.

#include "TeacherWorkspace.h"
#include "kit/AlertView.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "teacher/RewardViewController.h"
#include "teacher/RewardsTableViewController.h"
#include "teacher/StudentTeacherViewController.h"

namespace {

// Reads a section as the user sees it, one text a row: "Ann Lee | 40 pts" with a detail text,
// "None." without one. An empty section gives an empty list. Rows keep the table's order, so an
// index into the result is also a row to tap.
QStringList rows(TableView* table, int section)
{
    QStringList texts;
    for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
        TableViewCell* cell = table->cellForRowAtIndexPath({section, row});
        const QString detail = cell->detailTextLabel()->text();
        texts << cell->textLabel()->text() + (detail.isEmpty() ? QString() : " | " + detail);
    }
    return texts;
}

} // namespace

class RewardDetailTest : public TeacherWorkspace
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, as the class and the reward are stored through what it
        // prepares.
        TeacherWorkspace::SetUp();
        makeSmallClass();
        reward = addReward(QStringLiteral("Pizza party"), 100);
    }

    // The list's first reward, opened; waits for its students.
    RewardViewController* openDetail()
    {
        auto* list = openRewardList();
        if (!list) {
            return nullptr;
        }
        list->tableView->tapRowAtIndexPath({0, 0});
        // Read straight after the tap without a wait, so the list has to push the detail within
        // the tap; anything else on top gives null and fails here.
        auto* detail = dynamic_cast<RewardViewController*>(stack->topViewController());
        EXPECT_NE(detail, nullptr);
        if (detail) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return detail->hasLoadedStudents; }));
        }
        return detail;
    }

    // Adding to the relation changes the record in memory; the save brings it to the store. The
    // save lifts the access rules, so a test can claim for any user, a parent included.
    void addClaim(const Record& user)
    {
        reward.relation(Key::usersWhoEarned).relationAdd(user);
        server.save(reward);
    }

    // The only reward of the class, hence row 0 of the reward list in every test here.
    Record reward;
};

// Opens the detail by hand, because openDetail() waits until the students are in and would miss
// the loading state.
TEST_F(RewardDetailTest, ARewardNobodyWantsOrClaimedShowsNoneAndAnEmptyWantsSection)
{
    auto* list = openRewardList();
    ASSERT_NE(list, nullptr);
    list->tableView->tapRowAtIndexPath({0, 0});
    auto* detail = dynamic_cast<RewardViewController*>(stack->topViewController());
    ASSERT_NE(detail, nullptr);
    // Until both lists are in: one section without a header, one row that opens nothing.
    ASSERT_FALSE(detail->hasLoadedStudents);
    // No event loop has run since the tap, so an answer from the store cannot have replaced the
    // loading row yet.
    EXPECT_EQ(detail->tableView->headerTitleForSection(0), "");
    EXPECT_EQ(rows(detail->tableView, 0), QStringList({"Loading students..."}));
    detail->tableView->tapRowAtIndexPath({0, 0});
    EXPECT_EQ(stack->topViewController(), detail);

    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->hasLoadedStudents; }));
    EXPECT_EQ(detail->title(), "Pizza party");
    EXPECT_EQ(detail->pointsLabel->text(), "100");
    EXPECT_EQ(detail->descriptionLabel->text(), "Pizza party for the class");
    ASSERT_EQ(detail->tableView->numberOfSections(), 2);
    EXPECT_EQ(detail->tableView->headerTitleForSection(0), "Claimed Reward");
    EXPECT_EQ(detail->tableView->headerTitleForSection(1), "Wants Reward");
    // The two sections differ when empty: the claimed one shows a "None." row, the wanting one has
    // no rows at all.
    EXPECT_EQ(rows(detail->tableView, 0), QStringList({"None."}));
    EXPECT_EQ(rows(detail->tableView, 1), QStringList());
    detail->tableView->tapRowAtIndexPath({0, 0});
    // Gives a wrongly opened screen time to appear before the check that the detail is still on
    // top.
    QTest::qWait(50);
    EXPECT_EQ(stack->topViewController(), detail);
    EXPECT_FALSE(detail->tableView->indexPathForSelectedRow().has_value());
    Screenshot::save(window.get(), QStringLiteral("reward-detail-empty"));
}

TEST_F(RewardDetailTest, ListsClaimersAndWantersWithTheirPointsAndOpensOnlyStudents)
{
    const Record ann = students.at(0);
    // A parent claims next to a student because only a student's row may open a detail.
    const Record paul = parentsOf[ann].first();
    addClaim(students.at(1));
    addClaim(paul);
    addMembership(ann, 40, reward);
    // Ben's membership names no desired reward. He must therefore be missing from the second
    // section, and his claimed row shows his name without the 7 points.
    addMembership(students.at(1), 7); // wants nothing

    auto* detail = openDetail();
    ASSERT_NE(detail, nullptr);
    QStringList claimed = rows(detail->tableView, 0); // in the store's order
    // Looked up before the sort: the tap needs the row's place in the table, while the sorted copy
    // only serves the comparison.
    const int parentRow = static_cast<int>(claimed.indexOf("Paul Lee"));
    claimed.sort();
    EXPECT_EQ(claimed, QStringList({"Ben Roe", "Paul Lee"}));
    EXPECT_EQ(rows(detail->tableView, 1), QStringList({"Ann Lee | 40 pts"}));
    Screenshot::save(window.get(), QStringLiteral("reward-detail"));

    detail->tableView->tapRowAtIndexPath({0, parentRow});
    QTest::qWait(50);
    EXPECT_EQ(stack->topViewController(), detail);
    EXPECT_FALSE(detail->tableView->indexPathForSelectedRow().has_value());

    detail->tableView->tapRowAtIndexPath({1, 0});
    auto* student = waitForTop<StudentTeacherViewController>();
    ASSERT_NE(student, nullptr);
    EXPECT_EQ(student->student, ann);
    tapBackButton();
    ASSERT_EQ(waitForTop<RewardViewController>(), detail);
    // Coming back must leave no row selected, just as after the tap on the parent's row.
    EXPECT_FALSE(detail->tableView->indexPathForSelectedRow().has_value());
}

// However many students want the reward, their accounts come with their memberships: two
// requests in all (claimed and wanting), from a client that has none of them in memory. A
// membership whose student cannot be loaded still lets the list finish.
TEST_F(RewardDetailTest, LoadsTheWantingStudentsInTwoRoundTripsEvenWithAnUnknownOne)
{
    for (const Record& student : students) {
        addMembership(student, 12, reward);
    }
    // This membership refers to a task where a student belongs, and the task is then removed, so
    // the reference leads to no record. The row must still appear, as "Unknown user" with its 5
    // points.
    const Record gone = server.makeRecord(Kind::Task, {{Key::name, QStringLiteral("Gone")}});
    addMembership(gone, 5, reward);
    ASSERT_TRUE(server.remove(gone));
    // Empties the client's memory. Otherwise students already held there could hide a request made
    // for each of them.
    server.restartClient();

    auto* list = openRewardList();
    ASSERT_NE(list, nullptr);
    // Counted once the list is open, so that only the detail's own requests are measured.
    const int before = ObjectStore::shared().requestCount();
    list->tableView->tapRowAtIndexPath({0, 0});
    auto* detail = dynamic_cast<RewardViewController*>(stack->topViewController());
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->hasLoadedStudents; }));
    // Three memberships want the reward. Fetching each student separately would take two list
    // requests and three more, five in all, and break this limit.
    EXPECT_LE(ObjectStore::shared().requestCount() - before, 2);
    QStringList wanting = rows(detail->tableView, 1);
    wanting.sort();
    EXPECT_EQ(wanting,
              QStringList({"Ann Lee | 12 pts", "Ben Roe | 12 pts", "Unknown user | 5 pts"}));
    // The rows are read again because wanting has been sorted and no longer matches the table's
    // order.
    const int unknownRow =
        static_cast<int>(rows(detail->tableView, 1).indexOf("Unknown user | 5 pts"));
    detail->tableView->tapRowAtIndexPath({1, unknownRow});
    QTest::qWait(50);
    EXPECT_EQ(stack->topViewController(), detail);
}

// Adds the way through the confirmation alert and a look at the rewards the store holds, for tests
// that answer Yes or No.
class RewardDeletionTest : public RewardDetailTest
{
protected:
    AlertView* askToDelete(RewardViewController* detail)
    {
        (void)detail;
        // The button belongs to the screen on top, so the detail must be showing. The alert comes
        // back unanswered, or null when none appeared, and the caller presses the button.
        tapRightBarButton();
        AlertView* alert = waitForAlert();
        if (alert) {
            EXPECT_EQ(alert->title(), "Delete Reward");
            EXPECT_EQ(alert->message(), "Are you sure you want to delete this reward? Students "
                                        "and parents will no longer see it.");
            EXPECT_EQ(alert->buttonTitles(), QStringList({"No", "Yes"}));
        }
        return alert;
    }

    QList<Record> storedRewards()
    {
        // Asks the store and not the list on screen, so that a row which merely vanished does not
        // pass for a deletion.
        return server.findAll(Query(Kind::Reward).whereEqual(Key::class_, myClass));
    }
};

TEST_F(RewardDeletionTest, DeletingClearsEveryWantingMembershipAndKeepsThePoints)
{
    // Two wanting students, so that clearing only the first membership would fail the test; their
    // different points show that each keeps its own.
    const Record annMember = addMembership(students.at(0), 40, reward);
    const Record benMember = addMembership(students.at(1), 3, reward);
    auto* detail = openDetail();
    ASSERT_NE(detail, nullptr);
    AlertView* alert = askToDelete(detail);
    ASSERT_NE(alert, nullptr);
    alert->pressButton(QStringLiteral("Yes"));

    auto* list = waitForTop<RewardsTableViewController>();
    ASSERT_NE(list, nullptr);
    // The list must have loaded before its rows are counted, or a loading row would be taken for a
    // reward.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasLoadedRewards; }));
    EXPECT_EQ(list->tableView->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(storedRewards().isEmpty());
    server.restartClient(); // read back what the store holds, not what this client wrote
    // Each membership is looked up by its own id: it must still exist, refer to no reward and hold
    // the points it had, 40 for Ann and 3 for Ben.
    for (const auto& [membership, points] : {std::pair{annMember, 40}, std::pair{benMember, 3}}) {
        const QList<Record> stored = server.findAll(
            Query(Kind::ClassMember).whereEqual(Key::objectId, membership.objectId()));
        ASSERT_EQ(stored.size(), 1);
        EXPECT_FALSE(stored.first().reference(Key::desiredReward));
        EXPECT_EQ(stored.first().integer(Key::pointsEarned), points);
    }
}

TEST_F(RewardDeletionTest, NoKeepsTheRewardAndItsWanters)
{
    const Record annMember = addMembership(students.at(0), 40, reward);
    auto* detail = openDetail();
    ASSERT_NE(detail, nullptr);
    AlertView* alert = askToDelete(detail);
    ASSERT_NE(alert, nullptr);
    alert->pressButton(QStringLiteral("No"));
    // A deletion sent in spite of the No would need a moment to reach the store, so the checks
    // wait for it.
    QTest::qWait(100);
    EXPECT_EQ(stack->topViewController(), detail);
    EXPECT_EQ(storedRewards().size(), 1);
    EXPECT_EQ(server.reload(annMember).reference(Key::desiredReward), reward);
}

// The reward went meanwhile (the teacher's other phone): the deletion fails, the teacher
// reads why and stays, and nothing is reported as done.
TEST_F(RewardDeletionTest, AFailedDeletionIsShownAndTheTeacherStays)
{
    const Record annMember = addMembership(students.at(0), 40, reward);
    auto* detail = openDetail();
    ASSERT_NE(detail, nullptr);
    // Removes the reward behind the open screen, which still shows it. Only the reward's record
    // goes; Ann's membership keeps its reference.
    ASSERT_TRUE(server.remove(reward));

    AlertView* confirm = askToDelete(detail);
    ASSERT_NE(confirm, nullptr);
    confirm->pressButton(QStringLiteral("Yes"));
    // The confirmation may still be visible just after its button was pressed, so the wait passes
    // over it, by pointer and by title, until a different alert shows.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        AlertView* shown = AlertView::visibleAlert();
        return shown && shown != confirm && shown->title() != "Delete Reward";
    }));
    AlertView* failure = AlertView::visibleAlert();
    // The wording is left open; what counts is that there is a title and that Ok is the only
    // answer.
    EXPECT_FALSE(failure->title().isEmpty());
    EXPECT_EQ(failure->buttonTitles(), QStringList({"Ok"}));
    EXPECT_EQ(stack->topViewController(), detail);
    // A failed deletion must leave the memberships alone, so Ann's still names the reward.
    EXPECT_EQ(server.reload(annMember).reference(Key::desiredReward), reward);
}
