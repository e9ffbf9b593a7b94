// Joining a class by its code from the student's home: the codes that find a class and
// those that do not, what a join stores, and the joins that must not happen twice.

#include "StallingProxy.h"
#include "StudentHomeFixture.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TextField.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "student/StudentHomeViewController.h"
#include "views/TextFieldPopUp.h"

#include <QPointer>
#include <QSet>

namespace {

const QString invalidCode = QStringLiteral("Enter a valid class code.");
const QString alreadyIn = QStringLiteral("You're already in that class!");

} // namespace

class JoinClassTest : public StudentHomeFixture
{
protected:
    // Who holds a copy of the task: "student", or "parent of student".
    QSet<QString> holders(const Record& task)
    {
        QSet<QString> result;
        for (const Record& copy : copiesOf(task)) {
            EXPECT_FALSE(copy.boolean(Key::isCompleted));
            // By id: a test that starts the client again holds other instances of them.
            const QString holder = copy.reference(Key::asignee).objectId();
            const QString child = copy.reference(Key::theStudent).objectId();
            if (holder == student.objectId() && child.isEmpty()) {
                result.insert(QStringLiteral("student"));
            } else if (!parent.isNull() && holder == parent.objectId() &&
                       child == student.objectId()) {
                result.insert(QStringLiteral("parent of student"));
            } else {
                result.insert(QStringLiteral("someone else"));
            }
        }
        return result;
    }

    // The join left no trace: no membership, neither relation, no copy.
    void expectNothingJoined(const Record& theClass, const QList<Record>& tasks = {})
    {
        EXPECT_TRUE(membershipsOf(theClass).isEmpty());
        EXPECT_TRUE(studentsOf(theClass).isEmpty());
        EXPECT_FALSE(classesOf(student).contains(theClass));
        for (const Record& task : tasks) {
            EXPECT_TRUE(copiesOf(task).isEmpty());
        }
    }
};

struct CodeCase
{
    const char* name;
    const char* typed;
    const char* error; // nullptr: the class is joined
};

void PrintTo(const CodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class JoinCodeTest : public JoinClassTest, public ::testing::WithParamInterface<CodeCase>
{
};

// Codes are stored in capitals and the typed code is turned to capitals, nothing else.
TEST_P(JoinCodeTest, OnlyTheCodeInCapitalsFindsTheClass)
{
    const CodeCase& c = GetParam();
    const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    signUpStudent();
    ASSERT_NE(openHome(), nullptr);
    TextFieldPopUp* popUp = openJoin(home);
    ASSERT_NE(popUp, nullptr);
    typeCode(popUp, QString::fromUtf8(c.typed));
    pressJoin(popUp);
    EXPECT_FALSE(popUp->button()->isEnabled()); // while the store answers

    const QString result = joinResult(popUp);
    if (c.error != nullptr) {
        EXPECT_EQ(result, QString::fromUtf8(c.error));
        EXPECT_TRUE(popUp->button()->isEnabled());
        EXPECT_EQ(popUp->textField()->text(), QString::fromUtf8(c.typed));
        EXPECT_EQ(gridLabels(home), QStringList({"Join Class"}));
        expectNothingJoined(algebra);
        return;
    }
    EXPECT_EQ(result, "");
    EXPECT_EQ(gridLabels(home), QStringList({"Algebra 1", "Join Class"}));
    EXPECT_EQ(studentsOf(algebra), QList<Record>({student}));
    EXPECT_EQ(classesOf(student), QList<Record>({algebra}));
    const QList<Record> members = membershipsOf(algebra);
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members.first().reference(Key::theStudent), student);
    EXPECT_TRUE(members.first().has(Key::pointsEarned));
    EXPECT_EQ(members.first().integer(Key::pointsEarned), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, JoinCodeTest,
    ::testing::Values(CodeCase{"Capitals", "QWERT", nullptr},
                      CodeCase{"LowerCase", "qwert", nullptr},
                      CodeCase{"TrailingBlank", "QWERT ", "Enter a valid class code."},
                      CodeCase{"Empty", "", "Enter a valid class code."},
                      CodeCase{"Unknown", "QWERY", "Enter a valid class code."}),
    [](const ::testing::TestParamInfo<CodeCase>& tested) {
        return std::string(tested.param.name);
    });

class JoinFanOutTest : public JoinClassTest, public ::testing::WithParamInterface<bool>
{
};

// Every task the class has reaches the student and, through the first link, the parent,
// whatever its due date; the membership names the parent only when there is one.
TEST_P(JoinFanOutTest, ExistingTasksReachTheStudentAndTheParent)
{
    const bool withParent = GetParam();
    const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    const Record forStudents = addTask(algebra, QStringLiteral("Worksheet"), true, false);
    const Record forParents = addTask(algebra, QStringLiteral("Sign the form"), false, true);
    const Record forBoth = addTask(algebra, QStringLiteral("Read together"), true, true);
    const Record pastDue = addTask(algebra, QStringLiteral("Last week's quiz"), true, true,
                                   QDateTime::currentDateTimeUtc().addDays(-7));
    const Record forNobody = addTask(algebra, QStringLiteral("Draft"), false, false);
    signUpStudent(QStringLiteral("Sam Lee"), withParent ? QStringLiteral("Pat Lee") : QString());
    ASSERT_NE(openHome(), nullptr);
    TextFieldPopUp* popUp = openJoin(home);
    typeCode(popUp, QStringLiteral("QWERT"));
    pressJoin(popUp);
    ASSERT_EQ(joinResult(popUp), "");

    const QSet<QString> both =
        withParent ? QSet<QString>({"student", "parent of student"}) : QSet<QString>({"student"});
    EXPECT_EQ(holders(forStudents), QSet<QString>({"student"}));
    EXPECT_EQ(holders(forParents),
              withParent ? QSet<QString>({"parent of student"}) : QSet<QString>());
    EXPECT_EQ(holders(forBoth), both);
    EXPECT_EQ(holders(pastDue), both);
    EXPECT_TRUE(holders(forNobody).isEmpty());
    EXPECT_EQ(copiesOf(forBoth).size(), withParent ? 2 : 1);

    const QList<Record> members = membershipsOf(algebra);
    ASSERT_EQ(members.size(), 1);
    const Record member = server.reload(members.first());
    EXPECT_EQ(member.reference(Key::theClass), algebra);
    EXPECT_EQ(member.reference(Key::theStudent), student);
    EXPECT_EQ(member.has(Key::theParent), withParent);
    EXPECT_EQ(member.reference(Key::theParent), withParent ? parent : Record());
    EXPECT_EQ(member.integer(Key::pointsEarned), 0);
}

INSTANTIATE_TEST_SUITE_P(ParentLinks, JoinFanOutTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& tested) {
                             return tested.param ? std::string("WithParentLink")
                                                 : std::string("WithoutParentLink");
                         });

TEST_F(JoinClassTest, NewClassComesLastBeforeJoinClassWithoutReloading)
{
    const Record history =
        makeClass(QStringLiteral("History 2"), QStringLiteral("HISTO"), ClassType::History);
    const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    signUpStudent();
    enrol({history});
    ASSERT_NE(openHome(), nullptr);
    ASSERT_EQ(gridLabels(home), QStringList({"History 2", "Join Class"}));
    TextFieldPopUp* popUp = openJoin(home);
    typeCode(popUp, QStringLiteral("qwert"));
    pressJoin(popUp);
    ASSERT_EQ(joinResult(popUp), "");
    EXPECT_EQ(home->myClasses, QList<Record>({history, algebra}));
    EXPECT_EQ(gridLabels(home), QStringList({"History 2", "Algebra 1", "Join Class"}));
    // The pop-up shows its mark, then goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return home->joinPopUp.isNull(); }, 2000));
}

// The keyboard alone: the pop-up's field has the focus, Escape leaves without joining, and
// Return joins as the button does.
TEST_F(JoinClassTest, ReturnJoinsAndEscapeLeaves)
{
    const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    signUpStudent();
    ASSERT_NE(openHome(), nullptr);
    QPointer<TextFieldPopUp> popUp = openJoin(home);
    ASSERT_EQ(popUp->window()->focusWidget(), popUp->textField());
    QTest::keyClicks(popUp->textField(), QStringLiteral("QWERT"));
    QTest::keyClick(popUp->textField(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popUp.isNull(); }, 2000));
    QTest::qWait(100);
    expectNothingJoined(algebra);

    popUp = openJoin(home);
    QTest::keyClicks(popUp->textField(), QStringLiteral("QWERT"));
    QTest::keyClick(popUp->textField(), Qt::Key_Return);
    ASSERT_EQ(joinResult(popUp), "");
    EXPECT_EQ(gridLabels(home), QStringList({"Algebra 1", "Join Class"}));
}

TEST_F(JoinClassTest, SecondJoinOfTheSameClassIsRefusedAndWritesNothing)
{
    const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    const Record task = addTask(algebra, QStringLiteral("Worksheet"), true, true);
    signUpStudent(QStringLiteral("Sam Lee"), QStringLiteral("Pat Lee"));
    ASSERT_NE(openHome(), nullptr);
    TextFieldPopUp* first = openJoin(home);
    typeCode(first, QStringLiteral("QWERT"));
    pressJoin(first);
    ASSERT_EQ(joinResult(first), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->joinPopUp.isNull(); }, 2000));

    TextFieldPopUp* second = openJoin(home);
    typeCode(second, QStringLiteral("QWERT"));
    pressJoin(second);
    EXPECT_EQ(joinResult(second), alreadyIn);
    Screenshot::save(window.get(), QStringLiteral("student-home-join-error"));
    EXPECT_TRUE(second->button()->isEnabled());
    EXPECT_EQ(membershipsOf(algebra).size(), 1);
    EXPECT_EQ(copiesOf(task).size(), 2);
    EXPECT_EQ(studentsOf(algebra).size(), 1);
    EXPECT_EQ(gridLabels(home), QStringList({"Algebra 1", "Join Class"}));
}

TEST_F(JoinClassTest, DoublePressJoinsOnce)
{
    const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    const Record task = addTask(algebra, QStringLiteral("Worksheet"), true, false);
    signUpStudent();
    ASSERT_NE(openHome(), nullptr);
    TextFieldPopUp* popUp = openJoin(home);
    typeCode(popUp, QStringLiteral("QWERT"));
    pressJoin(popUp);
    pressJoin(popUp);
    // The screen hears a second press even if a pop-up let one through.
    home->customAlertView(popUp, 0, QStringLiteral("QWERT"));
    EXPECT_EQ(joinResult(popUp), "");
    QTest::qWait(200); // anything a second join would have sent
    EXPECT_EQ(membershipsOf(algebra).size(), 1);
    EXPECT_EQ(copiesOf(task).size(), 1);
    EXPECT_EQ(gridLabels(home), QStringList({"Algebra 1", "Join Class"}));
}

// Two phones of one student join the same class at the same moment: the store's check
// lets exactly one of them in.
TEST_F(JoinClassTest, TwoPhonesJoiningAtOnceMakeOneMembership)
{
    const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    const Record task = addTask(algebra, QStringLiteral("Worksheet"), true, true);
    signUpStudent(QStringLiteral("Sam Lee"), QStringLiteral("Pat Lee"));
    ASSERT_NE(openHome(), nullptr);
    StudentHomeViewController* otherHome = openSecondHome();
    ASSERT_NE(otherHome, nullptr);
    // Guarded: a pop-up whose join succeeded closes while the other is still awaited.
    const QPointer<TextFieldPopUp> popUp = openJoin(home);
    const QPointer<TextFieldPopUp> otherPopUp = openJoin(otherHome);
    typeCode(popUp, QStringLiteral("QWERT"));
    typeCode(otherPopUp, QStringLiteral("QWERT"));
    pressJoin(popUp);
    pressJoin(otherPopUp);

    const QStringList results = {joinResult(popUp), joinResult(otherPopUp)};
    EXPECT_EQ(results.count(""), 1) << results.join('|').toStdString();
    EXPECT_EQ(results.count(alreadyIn), 1) << results.join('|').toStdString();
    EXPECT_EQ(membershipsOf(algebra).size(), 1);
    EXPECT_EQ(studentsOf(algebra).size(), 1);
    EXPECT_EQ(classesOf(student).size(), 1);
    EXPECT_EQ(holders(task), QSet<QString>({"student", "parent of student"}));
    EXPECT_EQ(copiesOf(task).size(), 2);
    // Neither record keeps an addition for a later save to store.
    EXPECT_FALSE(student.hasUnsavedChanges());
    EXPECT_FALSE(algebra.hasUnsavedChanges());
}

// A task set between the join's reading of the class and its write: the store refuses the
// stale write, and the join reads the class again and ends with the new task handed to the
// student and the parent too.
TEST_F(JoinClassTest, ATaskSetWhileJoiningReachesTheStudentAfterAnotherTry)
{
    const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    const Record worksheet = addTask(algebra, QStringLiteral("Worksheet"), true, true);
    signUpStudent(QStringLiteral("Sam Lee"), QStringLiteral("Pat Lee"));
    StallingProxy proxy(server.url());
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    ASSERT_NE(openHome(), nullptr);
    proxy.holdNext("POST /v1/batch");
    TextFieldPopUp* popUp = openJoin(home);
    typeCode(popUp, QStringLiteral("QWERT"));
    pressJoin(popUp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !proxy.heldJson().isEmpty(); }));
    const Record quiz = addTask(algebra, QStringLiteral("Pop quiz"), true, true);
    proxy.release();

    EXPECT_EQ(joinResult(popUp), "");
    const QSet<QString> both({"student", "parent of student"});
    EXPECT_EQ(holders(worksheet), both);
    EXPECT_EQ(holders(quiz), both);
    EXPECT_EQ(copiesOf(worksheet).size(), 2);
    EXPECT_EQ(copiesOf(quiz).size(), 2);
    EXPECT_EQ(membershipsOf(algebra).size(), 1);
    EXPECT_EQ(studentsOf(algebra).size(), 1);
}

TEST_F(JoinClassTest, StoreThatCannotBeReachedSaysSoAndAllowsAnotherTry)
{
    makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    signUpStudent();
    ASSERT_NE(openHome(), nullptr);
    TextFieldPopUp* popUp = openJoin(home);
    typeCode(popUp, QStringLiteral("QWERT"));
    server.stop();
    pressJoin(popUp);
    const QString result = joinResult(popUp);
    EXPECT_EQ(result, "The school's server did not answer. Try again.");
    EXPECT_NE(result, invalidCode);
    EXPECT_TRUE(popUp->button()->isEnabled());
    EXPECT_EQ(gridLabels(home), QStringList({"Join Class"}));
    EXPECT_FALSE(student.hasUnsavedChanges());
}
