// The teacher's reward list and reward creation: the list of the class's rewards, the
// form's four checks in order, and what a complete form stores.

#include "TeacherWorkspace.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "kit/TextField.h"
#include "model/Schema.h"
#include "teacher/CreateRewardViewController.h"
#include "teacher/RewardViewController.h"
#include "teacher/RewardsTableViewController.h"

namespace {

// Gives one "title | points" string per row of section 0, in the table's own order, so a single
// comparison checks texts, order and row count together.
QStringList rowTexts(TableView* table)
{
    QStringList texts;
    for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
        TableViewCell* cell = table->cellForRowAtIndexPath({0, row});
        texts << cell->textLabel()->text() + " | " + cell->detailTextLabel()->text();
    }
    return texts;
}

} // namespace

class RewardListTest : public TeacherWorkspace
{
protected:
    // The base workspace has to stand before the class is made in it. The class comes without
    // rewards, which the empty-list test and the count of one stored reward rely on.
    void SetUp() override
    {
        TeacherWorkspace::SetUp();
        makeSmallClass();
    }

    // Asks the store and not the screen, so the creation tests see what was really saved for
    // myClass.
    QList<Record> storedRewards()
    {
        return server.findAll(Query(Kind::Reward).whereEqual(Key::class_, myClass));
    }

    // Takes the teacher's own way: the reward list, then its right bar button. Callers assert the
    // result before use, since null means a screen did not open.
    CreateRewardViewController* openCreation()
    {
        auto* list = openRewardList();
        if (!list) {
            return nullptr;
        }
        tapRightBarButton();
        return waitForTop<CreateRewardViewController>();
    }
};

TEST_F(RewardListTest, ListsTheClassRewardsAndOpensOne)
{
    const Record pizza = addReward(QStringLiteral("Pizza party"), 100);
    addReward(QStringLiteral("Homework pass"), 25);
    // Another class's reward stays out of this list.
    Record otherClass(Kind::Class);
    otherClass.set(Key::name, QStringLiteral("Biology"));
    server.save(otherClass);
    // If the list did not filter by class, this would appear as a third row and fail the exact
    // comparison below.
    server.makeRecord(Kind::Reward, {{Key::title, QStringLiteral("Lab coat")},
                                     {Key::description, QStringLiteral("A coat")},
                                     {Key::pointsRequired, 5},
                                     {Key::class_, QVariant::fromValue(otherClass)}});

    auto* list = openRewardList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), "Rewards");
    // "Pizza party" was added first and stands first; sorting by title or by rising points would
    // put "Homework pass" on top.
    EXPECT_EQ(rowTexts(list->tableView), QStringList({"Pizza party | 100", "Homework pass | 25"}));
    Screenshot::save(window.get(), QStringLiteral("reward-list"));

    list->tableView->tapRowAtIndexPath({0, 0});
    auto* detail = waitForTop<RewardViewController>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->reward, pizza);
    EXPECT_EQ(detail->myClass, myClass);
}

TEST_F(RewardListTest, AClassWithoutRewardsShowsAnEmptyListAfterLoading)
{
    auto* list = openRewardList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->tableView->numberOfRowsInSection(0), 0);
}

// One filled form and what comes of it: the alert it raises, or the points it stores.
struct CreationCase
{
    // Becomes the last part of the test's name, so it must be unique among the cases and hold no
    // blanks or punctuation.
    const char* name;
    QString title;
    QString description;
    QString points;
    QString alertTitle;    // empty when the form is stored
    // Cases that expect an alert leave this at -1; their branch returns before it is read.
    int storedPoints = -1; // checked when stored
};

// Inherits openCreation() and storedRewards(), while the plain tests of the base fixture still run
// once and not per case.
class RewardCreationTest : public RewardListTest, public ::testing::WithParamInterface<CreationCase>
{
};

// alertTitle picks the branch: a refusal or a stored reward. The order of the checks shows in
// forms with several faults: "Pizza", no description and "12a" must raise "Description Missing",
// not the complaint about the points.
TEST_P(RewardCreationTest, ChecksTheFormInOrderAndStoresOnlyACompleteOne)
{
    const CreationCase& form = GetParam();
    auto* creation = openCreation();
    ASSERT_NE(creation, nullptr);
    EXPECT_EQ(creation->title(), "Create Reward");
    // An empty string types nothing, so that field stays as the form opened it.
    QTest::keyClicks(creation->nameTextField, form.title);
    QTest::keyClicks(creation->descriptionTextField, form.description);
    QTest::keyClicks(creation->pointsTextField, form.points);
    QTest::keyClick(creation->pointsTextField, Qt::Key_Return); // as "Create Reward" does

    if (!form.alertTitle.isEmpty()) {
        AlertView* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), form.alertTitle);
        EXPECT_EQ(alert->buttonTitles(), QStringList({"Ok"}));
        // Closed first, so the checks below see the form as the teacher finds it after the alert.
        alert->pressButton(QStringLiteral("Ok"));
        // The form stays with what was typed, and nothing is stored.
        EXPECT_EQ(stack->topViewController(), creation);
        EXPECT_EQ(creation->pointsTextField->text(), form.points);
        EXPECT_TRUE(storedRewards().isEmpty());
        return;
    }
    auto* list = waitForTop<RewardsTableViewController>();
    ASSERT_NE(list, nullptr);
    // The list can be on top before its rewards have arrived; without this wait the row count at
    // the end could be read too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasLoadedRewards; }));
    const QList<Record> stored = storedRewards();
    ASSERT_EQ(stored.size(), 1);
    // Compared exactly as typed, so a title of one blank must come back as one blank, untrimmed.
    EXPECT_EQ(stored.first().text(Key::title), form.title);
    EXPECT_EQ(stored.first().text(Key::description), form.description);
    EXPECT_EQ(stored.first().integer(Key::pointsRequired), form.storedPoints);
    EXPECT_EQ(list->tableView->numberOfRowsInSection(0), 1);
}

// Only plain digits pass: a sign or a leading blank is refused even when the rest is a number.
// 99999999999 is all digits but lies far above 2147483647, the largest 32-bit int. "007" is stored
// as the number 7.
INSTANTIATE_TEST_SUITE_P(
    Forms, RewardCreationTest,
    ::testing::Values(
        CreationCase{"EverythingEmptyAsksForTheTitleFirst", "", "", "", "Title Missing"},
        CreationCase{"TitleOnlyAsksForTheDescription", "Pizza", "", "12a", "Description Missing"},
        CreationCase{"NoPointsAsksForThem", "Pizza", "Hot", "", "Points Missing"},
        CreationCase{"LettersAreRefused", "Pizza", "Hot", "12a", "Invalid # of Points"},
        CreationCase{"ASignIsRefused", "Pizza", "Hot", "-5", "Invalid # of Points"},
        CreationCase{"ABlankIsRefused", "Pizza", "Hot", " 5", "Invalid # of Points"},
        CreationCase{"AFigureTooLargeToSpendIsRefused", "Pizza", "Hot", "99999999999",
                     "Invalid # of Points"},
        CreationCase{"ZeroIsStoredAsZero", "Pizza", "Hot", "0", "", 0},
        CreationCase{"LeadingZerosAreDropped", "Pizza", "Hot", "007", "", 7},
        CreationCase{"BlanksAreNotEmpty", " ", "  ", "12", "", 12}),
    [](const ::testing::TestParamInfo<CreationCase>& tested) { return tested.param.name; });

TEST_F(RewardListTest, AnAlertShowsOverTheCreationForm)
{
    auto* creation = openCreation();
    ASSERT_NE(creation, nullptr);
    QTest::keyClicks(creation->nameTextField, QStringLiteral("Pizza"));
    // Submits with the button, where the parameterized test uses Return, so both ways are
    // exercised. With only the title filled, the missing description raises the alert.
    QTest::mouseClick(creation->createButton, Qt::LeftButton);
    ASSERT_NE(waitForAlert(), nullptr);
    Screenshot::save(window.get(), QStringLiteral("reward-creation-alert"));
}
