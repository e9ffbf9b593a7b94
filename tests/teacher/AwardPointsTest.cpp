// The teacher gives or takes a student's points with a reason, from the student detail:
// the store applies it to the membership and keeps it in the ledger, a deduction stops at
// 0 and the teacher reads what was really taken, and a form that cannot be stored raises
// an alert and stores nothing.

#include "TeacherWorkspace.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "kit/TextField.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "teacher/AwardPointsViewController.h"
#include "teacher/StudentListTableViewController.h"
#include "teacher/StudentTeacherViewController.h"
#include "views/LoadingView.h"
#include "views/PointsHistoryViewController.h"

class AwardPointsTest : public TeacherWorkspace
{
protected:
    // Ann Lee (the roster's first row) in the teacher's class, holding `points`.
    void makeAnnWith(int points)
    {
        makeSmallClass();
        ann = students.at(0);
        membership = addMembership(ann, points);
    }

    // Ann's detail from the roster, once her tasks and her points are in.
    StudentTeacherViewController* openAnn()
    {
        auto* roster = openRoster();
        if (roster == nullptr) {
            return nullptr;
        }
        roster->tableView->tapRowAtIndexPath({0, 0});
        auto* detail = waitForTop<StudentTeacherViewController>();
        EXPECT_NE(detail, nullptr);
        if (detail) {
            EXPECT_EQ(detail->student, ann);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return detail->tasksLoaded && detail->hasLoadedMember; }));
        }
        return detail;
    }

    AwardPointsViewController* openAward(StudentTeacherViewController* detail)
    {
        EXPECT_TRUE(detail->awardButton->isEnabled());
        QTest::mouseClick(detail->awardButton, Qt::LeftButton);
        return waitForTop<AwardPointsViewController>();
    }

    static void fill(TextField* field, const QString& text)
    {
        field->clear();
        field->insert(text); // as typed or pasted, any script
    }

    QList<Record> storedEntries()
    {
        return server.findAll(Query(Kind::PointsEntry).whereEqual(Key::member, membership));
    }

    qint64 storedPoints() { return server.reload(membership).integer(Key::pointsEarned); }

    static QString firstRow(TableView* table)
    {
        TableViewCell* cell = table->cellForRowAtIndexPath({0, 0});
        return cell ? cell->textLabel()->text() + " | " + cell->detailTextLabel()->text()
                    : QStringLiteral("<none>");
    }

    Record ann;
    Record membership;
};

// One move and what comes of it.
struct MoveCase
{
    const char* name;
    int before;
    QString points;
    QString reason;
    int after;                      // the balance the detail shows and the store holds
    int moved;                      // the entry's amount: what was really moved
    QString kind;                   // the entry's "reason"
    QString alertTitle = QString(); // empty when the move went as asked
    QString alertText = QString();
};

class AwardMoveTest : public AwardPointsTest, public ::testing::WithParamInterface<MoveCase>
{
};

TEST_P(AwardMoveTest, MovesTheBalanceAndKeepsTheEntry)
{
    const MoveCase& move = GetParam();
    makeAnnWith(move.before);
    auto* detail = openAnn();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->pointsLabel->text(),
              QStringLiteral("%1 points in Algebra 1").arg(move.before));
    auto* form = openAward(detail);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), "Give or Take Points");
    EXPECT_EQ(form->balanceLabel->text(),
              QStringLiteral("Ann has %1 points in Algebra 1.").arg(move.before));
    fill(form->pointsTextField, move.points);
    fill(form->reasonTextField, move.reason);
    if (move.points == "+3") {
        Screenshot::save(window.get(), QStringLiteral("award-points"));
    }
    QTest::mouseClick(form->saveButton, Qt::LeftButton);
    ASSERT_NE(form->view()->findChild<LoadingView*>(), nullptr);

    // Back on the detail, which has read the membership again.
    ASSERT_EQ(waitForTop<StudentTeacherViewController>(), detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->hasLoadedMember; }));
    EXPECT_EQ(detail->pointsLabel->text(),
              QStringLiteral("%1 points in Algebra 1").arg(move.after));
    if (move.alertTitle.isEmpty()) {
        EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    } else {
        AlertView* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), move.alertTitle);
        EXPECT_EQ(alert->message(), move.alertText);
        if (move.moved != 0) {
            Screenshot::save(window.get(), QStringLiteral("award-points-deduction-stopped"));
        }
        alert->pressButton(QStringLiteral("Ok"));
    }

    EXPECT_EQ(storedPoints(), move.after);
    const QList<Record> entries = storedEntries();
    ASSERT_EQ(entries.size(), 1);
    const Record& entry = entries.first();
    EXPECT_EQ(entry.integer(Key::amount), move.moved);
    EXPECT_EQ(entry.text(Key::title), move.reason.trimmed());
    EXPECT_EQ(entry.text(Key::reason), move.kind);
    EXPECT_EQ(entry.reference(Key::by).objectId(), teacher.objectId());
    EXPECT_EQ(entry.reference(Key::theStudent).objectId(), ann.objectId());

    // The teacher reads it in the student's history.
    QTest::mouseClick(detail->pointsHistoryButton, Qt::LeftButton);
    auto* history = waitForTop<PointsHistoryViewController>();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->hasLoadedEntries; }));
    ASSERT_EQ(history->entries.size(), 1);
    EXPECT_TRUE(firstRow(history->tableView)
                    .startsWith(move.reason.trimmed() + " | " +
                                PointsHistoryViewController::amountText(move.moved) + " · "))
        << firstRow(history->tableView).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Moves, AwardMoveTest,
    ::testing::Values(
        MoveCase{"AnAwardAddsToTheBalance", 5, "+3", "Helped a classmate", 8, 3, "award"},
        MoveCase{"ADeductionTakesFromTheBalance", 12, "-5", "Late homework", 7, -5, "deduction"},
        MoveCase{"ADeductionBeyondTheBalanceStopsAtZeroAndSaysWhatWasTaken", 4, "-10",
                 "Late homework", 0, -4, "deduction", "Only 4 points taken",
                 "Ann had 4 points, not 10: the points stop at 0."},
        MoveCase{"ADeductionFromNothingTakesNothingAndSaysSo", 0, "-5", "Late homework", 0, 0,
                 "deduction", "No points taken", "Ann had no points left to take."},
        MoveCase{"TheLargestAwardWithTheLongestReasonInAnyScript", 0, "1000",
                 QString(80, QChar(0x00FC)), 1000, 1000, "award"},
        MoveCase{"BlanksAroundAreDropped", 2, " 4 ", "  Tidy desk ", 6, 4, "award"}),
    [](const ::testing::TestParamInfo<MoveCase>& tested) { return tested.param.name; });

// Every form that cannot be stored, one after the other on one form: an alert that says
// what is wrong, the form kept as typed, and nothing stored.
TEST_F(AwardPointsTest, AFormThatCannotBeStoredSaysWhyAndStoresNothing)
{
    struct Case
    {
        QString points;
        QString reason;
        QString alertTitle;
    };
    const QString notANumber = QStringLiteral("Enter the points as a whole number, like 3 or -5.");
    const QString tooMany = QStringLiteral("Give or take at most 1000 points at a time.");
    const QString noReason = QStringLiteral("Please give a reason.");
    const QList<Case> cases = {
        {"", "Helped a classmate", notANumber},
        {"three", "Helped a classmate", notANumber},
        {"2.5", "Helped a classmate", notANumber},
        {"+-3", "Helped a classmate", notANumber},
        {"0", "Helped a classmate", "Give or take at least 1 point."},
        {"-0", "Helped a classmate", "Give or take at least 1 point."},
        {"1001", "Helped a classmate", tooMany},
        {"-1001", "Helped a classmate", tooMany},
        {"99999999999999999999999", "Helped a classmate", tooMany},
        {"3", "", noReason},
        {"3", "   ", noReason},
        {"3", QString(81, QLatin1Char('x')), "Keep the reason to 80 characters."},
    };
    makeAnnWith(5);
    auto* detail = openAnn();
    ASSERT_NE(detail, nullptr);
    auto* form = openAward(detail);
    ASSERT_NE(form, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(("points \"" + c.points + "\", reason \"" + c.reason + "\"").toStdString());
        fill(form->pointsTextField, c.points);
        fill(form->reasonTextField, c.reason);
        QTest::mouseClick(form->saveButton, Qt::LeftButton);
        AlertView* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), c.alertTitle);
        EXPECT_EQ(alert->buttonTitles(), QStringList({"Ok"}));
        if (c.points == "1001") {
            Screenshot::save(window.get(), QStringLiteral("award-points-refused"));
        }
        alert->pressButton(QStringLiteral("Ok"));
        EXPECT_EQ(stack->topViewController(), form);
        EXPECT_EQ(form->pointsTextField->text(), c.points);
    }
    EXPECT_TRUE(storedEntries().isEmpty());
    EXPECT_EQ(storedPoints(), 5);
}

// A student on the roster without a membership of this class has no points here to move
// or read, whatever she holds in another teacher's class.
TEST_F(AwardPointsTest, WithoutAMembershipThereIsNothingToGiveOrRead)
{
    makeSmallClass();
    ann = students.at(0);
    for (const Record& joined :
         server.findAll(Query(Kind::ClassMember).whereEqual(Key::theStudent, ann))) {
        server.remove(joined);
    }
    signUp(QStringLiteral("Hal History"), Role::Teacher);
    const Record history = server.makeRecord(
        Kind::Class, {{Key::name, QStringLiteral("History")},
                      {Key::teacher, QVariant::fromValue(ObjectStore::shared().sessionUser())},
                      {Key::classCode, QStringLiteral("HISTO")},
                      {Key::classType, ClassType::History}});
    server.makeRecord(Kind::ClassMember, {{Key::theClass, QVariant::fromValue(history)},
                                          {Key::theStudent, QVariant::fromValue(ann)},
                                          {Key::pointsEarned, 50}});
    server.logIn(teacherEmail, password);
    auto* detail = openAnn();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->pointsLabel->text(), "No points record in your class.");
    EXPECT_FALSE(detail->awardButton->isEnabled());
    EXPECT_FALSE(detail->pointsHistoryButton->isEnabled());
}
