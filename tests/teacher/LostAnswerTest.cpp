// The store applies a write after the app gave up on it, and the person presses the same button
// again: every kind of write of the class, the teacher's and a student's, is stored once (a
// deletion finds its record gone), spends nothing twice, and the screen ends showing what the
// store holds.
#include "HeldWrites.h"
#include "StallingProxy.h"
#include "TeacherWorkspace.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Switch.h"
#include "kit/TextField.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "student/SingleClassTaskViewController.h"
#include "student/StudentTaskViewController.h"
#include "teacher/AwardPointsViewController.h"
#include "teacher/CreateRewardViewController.h"
#include "teacher/FinishCreateTaskViewController.h"
#include "teacher/RewardViewController.h"
#include "teacher/TaskDeletion.h"
#include "views/FailureAlert.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {

// Declared ahead because the case's functions take the fixture, while the fixture derives from an
// interface that has the case as its parameter.
class LostAnswerTest;

// One kind of write, described so that a single test can run them all: open shows the screen,
// press starts the write and is called again after the lost answer, and the remaining functions
// judge the outcome.
struct LostAnswerCase
{
    const char* name;
    // The proxy is told to stall after the next request that starts like this, so it must match
    // the write itself and not a read made by the same screen.
    const char* request; // the start of the write whose answer is lost
    // Where a write touches several kinds, this is the one whose number of records changes by one.
    // Marking a task, for example, alters an existing copy but adds a PointsEntry.
    const char* kind;    // of the one record the write adds or removes
    int change;          // +1 or -1
    // Goes into the text of the unknown-outcome alert, which the test compares in full.
    const char* whether; // what the app cannot tell
    // Makes what the screen needs, signs in as who acts, and shows the screen.
    std::function<ViewController*(LostAnswerTest&)> open;
    // May run twice on the same screen, so it fills in the whole form each time with the same
    // values.
    std::function<void(LostAnswerTest&, ViewController*)> press;
    // Whether the person can press again, and whether the screen shows what the store holds.
    std::function<bool(LostAnswerTest&, ViewController*)> canPressAgain;
    std::function<bool(LostAnswerTest&, ViewController*)> showsStored;
    // Runs last and checks what a count of one kind can't show, such as the points left or the
    // copies of a task. It is empty where the count says enough.
    std::function<void(LostAnswerTest&)> expectStoredOnce;
};

// Makes GoogleTest print the case's name; it has to be in the same namespace as the case to be
// found.
void PrintTo(const LostAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

// Puts a proxy between the app and the store, while the fixture reads the stored records without
// it. So the test can tell what the store holds while the app is cut off from the answer.
class LostAnswerTest : public TeacherWorkspace, public ::testing::WithParamInterface<LostAnswerCase>
{
public:
    void SetUp() override
    {
        TeacherWorkspace::SetUp();
        // Follows the base SetUp, so that the proxy's address is the one in force when the screens
        // open.
        ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                        server.dataFolder());
        // Short, so that the app gives up while the write is still held; the alert is then awaited
        // for up to 10 seconds.
        ObjectStore::shared().setTimeout(1500ms);
        makeSmallClass();
        ann = students.at(0);
    }
    void TearDown() override
    {
        // The store object is shared and outlives this test, so the usual timeout is put back
        // before anything else is torn down.
        ObjectStore::shared().setTimeout(std::chrono::milliseconds(TestServer::waitMs));
        TeacherWorkspace::TearDown();
    }

    // The screen over a stand-in for the home and one for the list it was opened from.
    ViewController* show(ViewController* screen)
    {
        // Two plain controllers lie beneath the tested one, so a screen that closes itself after
        // its write has something to return to. The window is made anew for each call.
        stack = new NavigationController(new ViewController);
        window = std::make_unique<Window>();
        window->setRootViewController(stack);
        window->show();
        stack->pushViewController(new ViewController, false);
        stack->pushViewController(screen, false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return stack->topViewController() == screen; }));
        return screen;
    }
    // Called after the reward, membership or task of the case has been made, so that setup is done
    // before the app acts as the student.
    void signInAsAnn() { server.logIn(emailOf.value(ann), password); }
    // The kept membership is the record as it was when made. It serves to find the record, and the
    // points are read afresh from the server.
    qint64 annsPoints()
    {
        const Record membership = memberships.value(ann);
        return server.reload(membership).integer(Key::pointsEarned);
    }
    // Reads the ids from the database file, so it works while the proxy is stalled and sees what
    // is stored, not what the app believes.
    QStringList stored(const QString& kind)
    {
        return HeldWrites::storedIds(server.databaseFile(), kind);
    }
    bool isOnTop(ViewController* screen) const { return stack->topViewController() == screen; }
    // Waits for the question, since it may not be up as soon as the button has been pressed, and
    // answers it with Yes. Static, because it needs nothing from the fixture.
    static void confirm()
    {
        ASSERT_TRUE(QTest::qWaitFor([] { return AlertView::visibleAlert() != nullptr; }));
        ASSERT_TRUE(AlertView::visibleAlert()->pressButton(QStringLiteral("Yes")));
    }

    using TeacherWorkspace::addCopy;
    using TeacherWorkspace::addMembership;
    using TeacherWorkspace::addReward;
    using TeacherWorkspace::addTask;
    using TeacherWorkspace::copiesOf;
    using TeacherWorkspace::memberships;
    using TeacherWorkspace::myClass;
    using TeacherWorkspace::server;
    using TeacherWorkspace::tapRightBarButton;

    StallingProxy proxy{server.url()};
    Record ann;
    Record reward;
    Record task;
    Record copy;
};

// Also serves when the screen has been deleted: the pointer passed is then null, which is not the
// top controller, so no second press is made.
bool onTop(LostAnswerTest& t, ViewController* screen)
{
    return t.isOnTop(screen);
}

// The counterpart of onTop, for the screens that close once their write is known to be stored.
bool gone(LostAnswerTest& t, ViewController* screen)
{
    return !t.isOnTop(screen);
}

const QList<LostAnswerCase> cases{
    {"Reward", "POST /v1/records/Reward", "Reward", 1, "the reward was saved",
     [](LostAnswerTest& t) -> ViewController* {
         auto* screen = new CreateRewardViewController;
         screen->myClass = t.myClass;
         return t.show(screen);
     },
     [](LostAnswerTest&, ViewController* screen) {
         auto* form = static_cast<CreateRewardViewController*>(screen);
         form->nameTextField->setText(QStringLiteral("Kite"));
         form->descriptionTextField->setText(QStringLiteral("A red one"));
         form->pointsTextField->setText(QStringLiteral("20"));
         QTest::mouseClick(form->createButton, Qt::LeftButton);
     },
     onTop, gone, [](LostAnswerTest&) {}},
    {"TaskWithItsCopies", "POST /v1/records/Task", "Task", 1, "the task was saved",
     [](LostAnswerTest& t) -> ViewController* {
         auto* screen = new FinishCreateTaskViewController;
         screen->myClass = t.myClass;
         screen->draft = Record(Kind::Task);
         screen->draft.set(Key::name, QStringLiteral("Read chapter 3"));
         screen->draft.set(Key::description, QStringLiteral("All of it"));
         screen->draft.set(Key::dueDate, QDateTime::currentDateTime().addDays(7));
         return t.show(screen);
     },
     [](LostAnswerTest&, ViewController* screen) {
         auto* editor = static_cast<FinishCreateTaskViewController*>(screen);
         // Sets the switches rather than clicking them, so that a second press leaves them on.
         editor->studentsSwitch->setOn(true);
         editor->parentsSwitch->setOn(true);
         QTest::mouseClick(editor->submitButton, Qt::LeftButton);
     },
     onTop, gone,
     [](LostAnswerTest& t) {
         // A second task would mean that the repeated press was stored as a new one; missing or
         // extra copies would mean that the task and its copies were not kept together.
         const QList<Record> tasks = t.server.findAll(Query(Kind::Task));
         ASSERT_EQ(tasks.size(), 1);
         // Ann's, her parent's for her, Ben's: each once.
         EXPECT_EQ(t.copiesOf(tasks.first()).size(), 3);
     }},
    {"Points", "POST /v1/records/PointsEntry", "PointsEntry", 1, "the points were saved",
     [](LostAnswerTest& t) -> ViewController* {
         auto* screen = new AwardPointsViewController;
         // The award needs the membership, which holds the points, besides the student. Ann begins
         // with 0, so one award of 5 gives 5 and a doubled one would give 10.
         screen->classMember = t.memberships.value(t.ann);
         screen->student = t.ann;
         return t.show(screen);
     },
     [](LostAnswerTest&, ViewController* screen) {
         auto* form = static_cast<AwardPointsViewController*>(screen);
         form->pointsTextField->setText(QStringLiteral("5"));
         form->reasonTextField->setText(QStringLiteral("Helped a friend"));
         QTest::mouseClick(form->saveButton, Qt::LeftButton);
     },
     onTop, gone, [](LostAnswerTest& t) { EXPECT_EQ(t.annsPoints(), 5); }},
    {"Claim", "POST /v1/batch", "PointsEntry", 1, "your reward was claimed",
     [](LostAnswerTest& t) -> ViewController* {
         // Ann has exactly the 20 points the reward costs, so one claim leaves 0 and a second one
         // could not go unnoticed.
         t.reward = t.addReward(QStringLiteral("Kite"), 20);
         t.addMembership(t.ann, 20, t.reward);
         t.signInAsAnn();
         auto* board = new SingleClassTaskViewController;
         board->student = t.ann;
         board->classToShow = t.myClass;
         t.show(board);
         // The button is hidden until the board can offer the claim, and a click before that would
         // start no write.
         EXPECT_TRUE(QTest::qWaitFor([board] { return !board->buyRewardButton->isHidden(); }));
         return board;
     },
     [](LostAnswerTest&, ViewController* screen) {
         QTest::mouseClick(static_cast<SingleClassTaskViewController*>(screen)->buyRewardButton,
                           Qt::LeftButton);
     },
     // While it is not known whether the points are spent, the board offers no second claim.
     [](LostAnswerTest&, ViewController* screen) {
         return !static_cast<SingleClassTaskViewController*>(screen)->buyRewardButton->isHidden();
     },
     [](LostAnswerTest&, ViewController* screen) {
         auto* board = static_cast<SingleClassTaskViewController*>(screen);
         // A hidden button alone could mean that the outcome is still unknown, so the points must
         // be shown as well, and be down to 0.
         return board->buyRewardButton->isHidden() && !board->pointsLabel->isHidden() &&
                board->pointsLabel->text() == QStringLiteral("You hold 0 points in this class.");
     },
     [](LostAnswerTest& t) {
         // Both halves of the claim are checked: the points are spent once, and the reward lists
         // Ann as its one claimer.
         EXPECT_EQ(t.annsPoints(), 0);
         const QList<Record> claimers =
             t.server.findAll(t.reward.relation(Key::usersWhoEarned).relationQuery());
         ASSERT_EQ(claimers.size(), 1);
         EXPECT_EQ(claimers.first().objectId(), t.ann.objectId());
     }},
    {"Marking", "POST /v1/batch", "PointsEntry", 1, "the task was marked complete",
     [](LostAnswerTest& t) -> ViewController* {
         // The copy starts out not completed. Marking it brings 10 points, so a write applied
         // twice would show as 20.
         t.task = t.addTask(QStringLiteral("Read"), QDateTime::currentDateTime().addDays(1));
         t.copy = t.addCopy(t.task, t.ann, false);
         t.signInAsAnn();
         auto* screen = new StudentTaskViewController;
         screen->task = t.task;
         screen->copy = t.copy;
         return t.show(screen);
     },
     [](LostAnswerTest&, ViewController* screen) {
         QTest::mouseClick(static_cast<StudentTaskViewController*>(screen)->markCompleteButton,
                           Qt::LeftButton);
         // The click only brings up a question; the write starts after Yes.
         LostAnswerTest::confirm();
     },
     onTop, gone,
     [](LostAnswerTest& t) {
         EXPECT_TRUE(t.server.reload(t.copy).boolean(Key::isCompleted));
         EXPECT_EQ(t.annsPoints(), 10);
     }},
    {"TaskDeletion", "POST /v1/batch", "Task", -1, "the task was deleted",
     [](LostAnswerTest& t) -> ViewController* {
         t.task = t.addTask(QStringLiteral("Old"), QDateTime::currentDateTime().addDays(1));
         t.copy = t.addCopy(t.task, t.ann, false);
         return t.show(new ViewController); // stands in for the task's detail
     },
     [](LostAnswerTest& t, ViewController* screen) {
         // The function passed last closes the screen, and that is what the case takes as the sign
         // that the deletion is known. It stands in for what the task's detail does.
         TaskDeletion::confirmAndDelete(screen, t.task, [screen] {
             screen->navigationController()->popViewControllerAnimated(true);
         });
         LostAnswerTest::confirm();
     },
     onTop, gone,
     [](LostAnswerTest& t) {
         // The copies must go with the task, otherwise a student would keep a copy that refers to
         // nothing.
         EXPECT_TRUE(t.server.findAll(Query(Kind::Task)).isEmpty());
         EXPECT_TRUE(t.server.findAll(Query(Kind::TaskCompletion)).isEmpty());
     }},
    {"RewardDeletion", "POST /v1/batch", "Reward", -1, "the reward was deleted",
     [](LostAnswerTest& t) -> ViewController* {
         t.reward = t.addReward(QStringLiteral("Kite"), 20);
         auto* detail = new RewardViewController;
         detail->reward = t.reward;
         detail->myClass = t.myClass;
         t.show(detail);
         // The detail finishes its first load before the deletion starts, so the stalled proxy
         // does not cut that load off.
         EXPECT_TRUE(QTest::qWaitFor([detail] { return detail->hasLoadedStudents; }));
         return detail;
     },
     [](LostAnswerTest& t, ViewController*) {
         t.tapRightBarButton();
         LostAnswerTest::confirm();
     },
     onTop, gone,
     [](LostAnswerTest& t) { EXPECT_TRUE(t.server.findAll(Query(Kind::Reward)).isEmpty()); }},
};

TEST_P(LostAnswerTest, PressedAgainAfterTheAppGaveUpItIsStoredOnce)
{
    const LostAnswerCase& c = GetParam();
    // A QPointer, because a screen that closes may be deleted while the test still waits; it then
    // turns null instead of dangling.
    const QPointer<ViewController> screen = c.open(*this);
    ASSERT_FALSE(screen.isNull());
    // Counted after the screen is open, since open may store records of the same kind. For the
    // deletion of a task this is 1, and 0 is expected later.
    const qsizetype before = stored(c.kind).size();
    {
        // The write waits in the store, which gets it whole; its answer never comes back, nor
        // does anything the app sends after it.
        HeldWrites held(server.databaseFile());
        // Set up before the press, so the write cannot slip through with its answer. The order in
        // this block matters: hold the store, arm the proxy, then press.
        proxy.stallAfterNext(c.request);
        c.press(*this, screen);
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return AlertView::visibleAlert() &&
                       AlertView::visibleAlert()->title() == FailureAlert::unknownOutcomeTitle;
            },
            10000));
        EXPECT_EQ(AlertView::visibleAlert()->message(),
                  FailureAlert::unknownOutcome(QString::fromLatin1(c.whether)));
        // The alert came while nothing had been applied yet, so the app can't know the outcome.
        // The hold ends with this block, and the store may go on.
        EXPECT_EQ(stored(c.kind).size(), before);
    }
    // Now the store applies it, with no one to hear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(c.kind).size() == before + c.change; }, 5000));
    // Dismissed before the proxy flows again, so an alert found at the end must be a new one.
    AlertView::visibleAlert()->pressButton(QStringLiteral("Ok"));
    proxy.flow();
    // Skipped if the screen has closed by itself or no longer offers the action; the expectations
    // below are the same either way.
    if (c.canPressAgain(*this, screen)) {
        c.press(*this, screen);
    }

    // A form that has gone may be deleted already.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen || c.showsStored(*this, screen); }, 10000));
    // Lets remaining work finish first, so that a late alert or a second write would still be
    // caught by the checks that follow.
    settle();
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    // The same count as after the first write: a reward goes from 0 to 1 and stays at 1, a deleted
    // one from 1 to 0 and stays at 0.
    EXPECT_EQ(stored(c.kind).size(), before + c.change);
    // Comes before the case's own checks, which query the store through the server object.
    server.restartClient();
    c.expectStoredOnce(*this);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(EveryWrite, LostAnswerTest, ::testing::ValuesIn(cases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
