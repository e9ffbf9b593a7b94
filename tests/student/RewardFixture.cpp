/*
 * Sets up accounts, a class, rewards and memberships on a test server, then puts the student's
 * screens in a shown window. Each sign-up replaces the session user, so SetUp makes the teacher
 * first, the class next and the student last. Tests add records, pass screens such as the board to
 * showStack, and afterwards read the result back from the store.
 */
#include "RewardFixture.h"

#include "app/SegueTable.h"
#include "kit/AlertView.h"
#include "kit/Label.h"
#include "kit/Storyboard.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "kit/Timing.h"
#include "model/Query.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "student/SingleClassTaskViewController.h"

void RewardFixture::SetUp()
{
    // The speed is set by a static call and would outlast this fixture, so TearDown puts it back
    // to 1.0.
    Timing::setSpeed(1000.0);
    Storyboard::main().clear();
    SegueTable::registerAll(Storyboard::main());
    // makeClass writes this record into the class, so the teacher has to exist first.
    teacher = signUp(QStringLiteral("Tess Teacher"), Role::Teacher);
    myClass = makeClass(QStringLiteral("Algebra 1"));
    student = signUp(QStringLiteral("Sam Lee"), Role::Student);
    studentEmail = student.username();
}

void RewardFixture::TearDown()
{
    for (AlertView* alert : AlertView::visibleAlerts()) {
        // deleteLater leaves the alert alive until the event loop runs, so nothing is destroyed
        // while the list is being walked.
        alert->deleteLater();
    }
    window.reset();
    Storyboard::main().clear();
    Timing::setSpeed(1.0);
}

Record RewardFixture::signUp(const QString& fullName, const QString& role)
{
    // The counter goes up before use: the teacher gets user1, the student user2, and a test's own
    // sign-ups go on from user3.
    const QString address = QStringLiteral("user%1@school.org").arg(++accounts);
    return server.signUp(address, password, {{Key::fullName, fullName}, {Key::role, role}});
}

Record RewardFixture::makeClass(const QString& name)
{
    // The class belongs to the fixture's teacher whoever is signed in, and each class made here
    // carries the same code.
    return server.makeRecord(Kind::Class, {{Key::name, name},
                                           {Key::teacher, QVariant::fromValue(teacher)},
                                           {Key::classCode, QStringLiteral("QWERT")},
                                           {Key::classType, ClassType::Math}});
}

Record RewardFixture::addReward(const Record& theClass, const QString& title, int pointsRequired)
{
    return server.makeRecord(Kind::Reward,
                             {{Key::title, title},
                              {Key::description, title + QStringLiteral(", earned in class")},
                              {Key::pointsRequired, pointsRequired},
                              {Key::class_, QVariant::fromValue(theClass)}});
}

Record RewardFixture::addMembership(const Record& theClass, int pointsEarned,
                                    const Record& desiredReward)
{
    Record membership(Kind::ClassMember);
    membership.set(Key::theClass, theClass);
    membership.set(Key::theStudent, student);
    membership.set(Key::pointsEarned, pointsEarned);
    // Without a reward the key is left unset, rather than stored with a null record.
    if (!desiredReward.isNull()) {
        membership.set(Key::desiredReward, desiredReward);
    }
    server.save(membership);
    return membership;
}

QStringList RewardFixture::claimers(const Record& reward)
{
    QStringList ids;
    for (const Record& user :
         server.findAll(reward.relation(Key::usersWhoEarned).relationQuery())) {
        ids << user.objectId();
    }
    return ids;
}

SingleClassTaskViewController* RewardFixture::makeBoard()
{
    auto* board = new SingleClassTaskViewController;
    board->student = student;
    board->classToShow = myClass;
    return board;
}

Record RewardFixture::storedMembership(const Record& membership)
{
    // The id is taken before the client restarts; the lookup needs nothing else from the old
    // record.
    const QString id = membership.objectId();
    server.restartClient(); // nothing this client wrote or kept stands in for the store
    const QList<Record> found =
        server.findAll(Query(Kind::ClassMember).whereEqual(Key::objectId, id));
    // A null record stands for a membership that was not found.
    return found.size() == 1 ? found.first() : Record();
}

void RewardFixture::showStack(const QList<ViewController*>& screens)
{
    stack = new NavigationController(new ViewController); // stands in for the student home
    window = std::make_unique<Window>();
    window->setRootViewController(stack);
    window->show();
    for (ViewController* screen : screens) {
        stack->pushViewController(screen, false);
    }
    // The list must not be empty, since last() is read on each check. A timeout is recorded as a
    // failure, and the test goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return stack->topViewController() == screens.last() &&
               screens.last()->appearance() == ViewController::Appearance::Appeared;
    }));
}

AlertView* RewardFixture::waitForAlert()
{
    (void)QTest::qWaitFor([] { return AlertView::visibleAlert() != nullptr; }, 2000);
    // Null when no alert came up within two seconds, so callers check the pointer.
    return AlertView::visibleAlert();
}

QStringList RewardFixture::rows(TableView* table, int section)
{
    QStringList texts;
    for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
        TableViewCell* cell = table->cellForRowAtIndexPath({section, row});
        const QString detail = cell->detailTextLabel()->text();
        // A text "Pizza" with detail "50" gives "Pizza | 50"; an empty detail adds no separator.
        texts << cell->textLabel()->text() + (detail.isEmpty() ? QString() : " | " + detail);
    }
    return texts;
}
