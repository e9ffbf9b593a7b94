// What the teacher, the child or the parent does on another phone shows on the open screens of
// the student's and the parent's phones without a tap, and what they would otherwise miss is
// told in the notification area.

#include "OtherDevice.h"
#include "StudentWorkspace.h"
#include "kit/Button.h"
#include "kit/CollectionView.h"
#include "kit/Label.h"
#include "kit/Notifier.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "kit/TextField.h"
#include "model/Schema.h"
#include "parent/ParentHomeViewController.h"
#include "student/AllRewardsTableViewController.h"
#include "student/SingleClassTaskViewController.h"
#include "student/StudentHomeViewController.h"
#include "student/StudentRewardViewController.h"
#include "student/StudentTasksViewController.h"
#include "views/ChangeNotifications.h"
#include "views/ClassCollectionViewCell.h"
#include "views/ProgressRing.h"
#include "views/TextFieldPopUp.h"

#include <QJsonArray>
#include <QSettings>
#include <functional>
#include <ostream>

namespace {

// One second for the change to show, plus the time the store takes on a busy machine.
constexpr int showsWithinMs = 5000;

// The store's JSON form for a time: a type tag beside the milliseconds since 1970 in UTC, so a
// local time such as currentDateTime() names the same moment on whatever machine reads it.
QJsonObject date(const QDateTime& when)
{
    return {{"type", "date"}, {"ms", when.toMSecsSinceEpoch()}};
}

// Three phones share one store: the app under test, and the teacher's and Ann's devices, which
// send plain requests. The members are public, and the using lines lift inherited ones, because
// the lambdas in the case tables below reach them through a LivePhones& from outside the class.
class LivePhones : public StudentWorkspace
{
public:
    using StudentWorkspace::algebra;
    using StudentWorkspace::ann;
    using StudentWorkspace::annInAlgebra;
    using StudentWorkspace::openMyTasks;

    void SetUp() override
    {
        // Must run first: the records made below refer to the class, student and membership that
        // the base sets up.
        StudentWorkspace::SetUp();
        essay = addTask(algebra, QStringLiteral("Essay"), QDateTime::currentDateTime().addDays(2));
        annsEssay = addCopy(essay, ann, false);
        trip = server.makeRecord(Kind::Reward, {{Key::title, QStringLiteral("Class trip")},
                                                {Key::pointsRequired, 15},
                                                {Key::class_, QVariant::fromValue(algebra)}});
        // The trip costs 15 and Ann holds 12, so she starts 3 short. An award of 5 takes her to 17
        // and past the price, which the class board case relies on.
        annInAlgebra.set(Key::desiredReward, trip);
        server.save(annInAlgebra);
        // In the class as a join leaves her, for the home's grid.
        algebra.relation(Key::students).relationAdd(ann);
        server.save(algebra);
        // The class's students and the student's classes are relations on two separate records, so
        // each side is changed and saved by itself.
        ann.relation(Key::classes).relationAdd(algebra);
        server.save(ann);
        // The other devices log in last, when the data is complete. A failed ASSERT in SetUp keeps
        // the test body from running, so no test acts through a device that is not signed in.
        ASSERT_TRUE(teachersPhone.logIn(teacher.username(), password));
        ASSERT_TRUE(annsPhone.logIn(annEmail, password));
    }

    // Signs in on the app's phone and waits for its stream to be open.
    void signInHere(const QString& email)
    {
        logInAs(email);
        // Logging in does not by itself show that the stream is open. Waiting for Online keeps the
        // time it takes to connect out of the showsWithinMs that a test later allows for a change
        // to appear.
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return ObjectStore::shared().streamStatus() == EventStream::Status::Online; },
            TestServer::waitMs));
    }

    // Puts a screen whose inputs are already set into a new window and waits until loaded() holds.
    // It hands the same pointer back so that a case can open and return its screen in one
    // expression. The wait uses EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    template <typename Screen> Screen* show(Screen* screen, const std::function<bool()>& loaded)
    {
        // Kept in the fixture so that LiveScreen can later check which controller is on top.
        stack = new NavigationController(screen);
        window = std::make_unique<Window>();
        window->setRootViewController(stack);
        window->show();
        EXPECT_TRUE(QTest::qWaitFor(loaded, TestServer::waitMs));
        return screen;
    }

    // The teacher hands a new task out to Ann, as the editor does.
    void teacherHandsOutATask(const QString& name)
    {
        QJsonObject answer;
        bool answered = false;
        // Sent with post rather than call because the answer's body is needed: the student's copy
        // must name the new task by its id, and call is compared only with a status.
        teachersPhone.post(
            "/v1/records/Task",
            {{"data", QJsonObject{{Key::name, name},
                                  {Key::points, "10"},
                                  {Key::dueDate, date(QDateTime::currentDateTime().addDays(3))},
                                  {Key::forStudents, true},
                                  {Key::forParents, false},
                                  {Key::teacher, ref(teacher)},
                                  {Key::myClass, ref(algebra)}}}},
            [&](int, QJsonObject body) {
                answer = body;
                answered = true;
            });
        // Waiting runs the event loop, which lets the callback above fill in answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, TestServer::waitMs));
        // Missing keys in Qt's JSON give empty values instead of failing, so an error answer ends
        // up as an empty id and is caught by the next check.
        const QString taskId = answer["record"].toObject()["objectId"].toString();
        ASSERT_FALSE(taskId.isEmpty());
        // Handing out takes two records, the task and then Ann's copy of it. The copy names her as
        // asignee and has no theStudent, since she holds it for herself and not as a parent for a
        // child.
        ASSERT_EQ(teachersPhone.call(
                      "POST", "/v1/records/TaskCompletion",
                      {{"data", QJsonObject{{Key::task, OtherDevice::ref(Kind::Task, taskId)},
                                            {Key::asignee, ref(ann)},
                                            {Key::isCompleted, false}}}}),
                  201);
    }
    void teacherAwards(int points)
    {
        // The entry carries the amount to add, not the new total: 5 on top of Ann's 12 has to
        // appear on the screens as 17.
        ASSERT_EQ(teachersPhone.call("POST", "/v1/records/PointsEntry",
                                     {{"data", QJsonObject{{Key::member, ref(annInAlgebra)},
                                                           {Key::amount, points},
                                                           {Key::title, "Helping out"}}}}),
                  201);
    }
    void teacherAddsAReward(const QString& title)
    {
        ASSERT_EQ(teachersPhone.call("POST", "/v1/records/Reward",
                                     {{"data", QJsonObject{{Key::title, title},
                                                           {Key::pointsRequired, 30},
                                                           {Key::class_, ref(algebra)}}}}),
                  201);
    }
    void annCompletesTheEssay()
    {
        // Sends true whatever the copy holds now, so a second call is a change only if the copy
        // was marked undone in between.
        ASSERT_EQ(annsPhone.call("PATCH", "/v1/records/TaskCompletion/" + annsEssay.objectId(),
                                 {{"set", QJsonObject{{Key::isCompleted, true}}}}),
                  200);
    }
    void annRenamesHerself(const QString& fullName)
    {
        ASSERT_EQ(annsPhone.call("PATCH", "/v1/records/User/" + ann.objectId(),
                                 {{"set", QJsonObject{{Key::fullName, fullName}}}}),
                  200);
    }
    void annClaimsTheTrip()
    {
        // A claim is two writes: the membership names the wanted reward, then the reward records
        // who earned it. SetUp already chose the trip, so on a first claim the second write is the
        // one that brings something new.
        ASSERT_EQ(annsPhone.call("PATCH", "/v1/records/ClassMember/" + annInAlgebra.objectId(),
                                 {{"set", QJsonObject{{Key::desiredReward, ref(trip)}}}}),
                  200);
        ASSERT_EQ(annsPhone.call(
                      "PATCH", "/v1/records/Reward/" + trip.objectId(),
                      {{"addRelation", QJsonObject{{Key::usersWhoEarned, QJsonArray{ref(ann)}}}}}),
                  200);
    }
    static QJsonObject ref(const Record& record)
    {
        return OtherDevice::ref(record.kind(), record.objectId());
    }
    // Looks for a row whose main label equals text exactly; part of a label does not count. A row
    // without a cell is passed over and an empty section gives false, so it can be polled while a
    // list is being redrawn.
    static bool listShows(TableView* table, int section, const QString& text)
    {
        for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
            TableViewCell* cell = table->cellForRowAtIndexPath({section, row});
            if (cell && cell->textLabel()->text() == text) {
                return true;
            }
        }
        return false;
    }

    // Built from the base's server, which exists before these members do. They can send requests
    // as a user only after SetUp has logged them in.
    OtherDevice teachersPhone{server};
    OtherDevice annsPhone{server};
    Record essay;
    Record annsEssay;
    Record trip; // 15 points; Ann, holding 12, works towards it
};

// One row of the screen table: sign in, open the screen, see that shows is false, act from another
// phone, wait for shows to turn true. The functions take the fixture as an argument because the
// table is built before any fixture exists.
struct LiveCase
{
    const char* name;
    const char* signedIn; // "ann" or "paul"
    // Has to return a screen that has finished loading, because shows is asked straight afterwards
    // and must be answering about complete data.
    std::function<ViewController*(LivePhones&)> open;
    std::function<void(LivePhones&)> act;
    // Called once before act and then again and again while waiting, so it should only look at the
    // screen.
    std::function<bool(LivePhones&, ViewController*)> shows;
};

// GoogleTest finds this by the argument's type and prints the case's name in messages. It has to
// stay in the same namespace as LiveCase.
void PrintTo(const LiveCase& tested, std::ostream* out)
{
    *out << tested.name;
}

// A class apart from LivePhones, so that the TEST_F tests on LivePhones need no parameter and run
// once.
class LiveScreen : public LivePhones, public ::testing::WithParamInterface<LiveCase>
{
};

TEST_P(LiveScreen, ShowsAChangeMadeOnAnotherPhoneWithoutNavigation)
{
    const LiveCase& c = GetParam();
    signInHere(QString(c.signedIn) == "ann" ? annEmail : paulEmail);
    ViewController* screen = c.open(*this);
    ASSERT_NE(screen, nullptr);
    // Without this check, a case whose text was on the screen from the start would pass although
    // no update arrived.
    ASSERT_FALSE(c.shows(*this, screen)) << "shown before it happened";
    c.act(*this);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.shows(*this, screen); }, showsWithinMs));
    // The new content must have appeared in the screen that was open, not in one pushed over it.
    EXPECT_EQ(stack->topViewController(), screen) << "no navigation";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LiveScreen,
    ::testing::Values(
        LiveCase{"MyTasksShowsAHandedOutTask", "ann",
                 [](LivePhones& w) -> ViewController* { return w.openMyTasks(); },
                 [](LivePhones& w) { w.teacherHandsOutATask("Poem"); },
                 [](LivePhones&, ViewController* screen) {
                     // The cast holds because this row's open created that type; change the two
                     // together. The new task is looked for in section 1, where the essay is also
                     // listed.
                     return LivePhones::listShows(
                         static_cast<StudentTasksViewController*>(screen)->tableView, 1, "Poem");
                 }},
        LiveCase{"ClassBoardShowsThePointsTheRingAndTheClaim", "ann",
                 [](LivePhones& w) -> ViewController* {
                     auto* board = new SingleClassTaskViewController;
                     board->classToShow = w.algebra;
                     // The hidden button is part of being loaded: with 12 of 15 points Ann cannot
                     // claim yet, and the case is about the button appearing.
                     return w.show(board, [board] {
                         return board->hasLoadedReward && board->hasLoadedTasks &&
                                board->buyRewardButton->isHidden();
                     });
                 },
                 [](LivePhones& w) { w.teacherAwards(5); },
                 [](LivePhones&, ViewController* screen) {
                     auto* board = static_cast<SingleClassTaskViewController*>(screen);
                     // 12 + 5 = 17, and 17 of 15 fills the ring. All three signs must hold in the
                     // same look, so a board that has redrawn only its label does not pass.
                     return board->pointsLabel->text() == "You hold 17 points in this class." &&
                            board->progressBarView->progress() >= 1 &&
                            !board->buyRewardButton->isHidden();
                 }},
        LiveCase{"StudentHomeShowsThePoints", "ann",
                 [](LivePhones& w) -> ViewController* {
                     auto* home = new StudentHomeViewController;
                     // Waits for the memberships as well as the classes, so that the check before
                     // the award sees the home with both loaded.
                     return w.show(
                         home, [home] { return home->classesLoaded && home->membershipsLoaded; });
                 },
                 [](LivePhones& w) { w.teacherAwards(5); },
                 [](LivePhones&, ViewController* screen) {
                     auto* home = static_cast<StudentHomeViewController*>(screen);
                     // Gives null when there is no cell or it is of another type, so the poll
                     // answers false instead of failing while the grid is redrawn.
                     auto* cell = dynamic_cast<ClassCollectionViewCell*>(
                         home->collectionView->cellForItemAtIndexPath(IndexPath::forItem(0, 0)));
                     return cell && cell->detailLabel()->text() == "17 points";
                 }},
        LiveCase{"RewardsScreenShowsANewReward", "ann",
                 [](LivePhones& w) -> ViewController* {
                     auto* rewards = new StudentRewardViewController;
                     // The list is an optional: holding a value means loaded, even if the list in
                     // it were empty.
                     return w.show(rewards, [rewards] { return rewards->rewards.has_value(); });
                 },
                 [](LivePhones& w) { w.teacherAddsAReward("Movie"); },
                 [](LivePhones&, ViewController* screen) {
                     return LivePhones::listShows(
                         static_cast<StudentRewardViewController*>(screen)->tableView, 0, "Movie");
                 }},
        LiveCase{"RewardChoiceShowsANewReward", "ann",
                 [](LivePhones& w) -> ViewController* {
                     auto* choice = new AllRewardsTableViewController;
                     choice->theClass = w.algebra;
                     choice->classMember = w.annInAlgebra;
                     return w.show(choice, [choice] { return choice->hasLoadedRewards; });
                 },
                 [](LivePhones& w) { w.teacherAddsAReward("Movie"); },
                 [](LivePhones&, ViewController* screen) {
                     return LivePhones::listShows(
                         static_cast<AllRewardsTableViewController*>(screen)->tableView, 0,
                         "Movie");
                 }},
        LiveCase{"ChildsTasksShowTheCompletion", "paul",
                 [](LivePhones& w) -> ViewController* {
                     auto* list = w.openMyTasks(w.ann);
                     // The case later waits for the essay to leave this section, which would also
                     // be true of a list that never showed it, so its presence is checked first.
                     EXPECT_TRUE(LivePhones::listShows(list->tableView, 1, "Essay"));
                     return list;
                 },
                 [](LivePhones& w) { w.annCompletesTheEssay(); },
                 [](LivePhones&, ViewController* screen) {
                     auto* list = static_cast<StudentTasksViewController*>(screen);
                     // A list caught empty in the middle of a reload also lacks the essay; asking
                     // for one completed task as well rules that out.
                     return list->completedTasks.size() == 1 &&
                            !LivePhones::listShows(list->tableView, 1, "Essay");
                 }},
        LiveCase{"ParentHomeShowsTheChildsNewName", "paul",
                 [](LivePhones& w) -> ViewController* {
                     auto* home = new ParentHomeViewController;
                     return w.show(home, [home] { return home->myChildrenLoaded; });
                 },
                 [](LivePhones& w) { w.annRenamesHerself("Anna Lee"); },
                 [](LivePhones&, ViewController* screen) {
                     auto* home = static_cast<ParentHomeViewController*>(screen);
                     auto* cell = dynamic_cast<ClassCollectionViewCell*>(
                         home->collectionView->cellForItemAtIndexPath(IndexPath::forItem(0, 0)));
                     // The cell shows the first name alone, so "Anna Lee" appears as "Anna". The
                     // comparison is exact, and the earlier "Ann" does not match.
                     return cell && cell->classNameLabel()->text() == "Anna";
                 }}),
    [](const ::testing::TestParamInfo<LiveCase>& c) { return std::string(c.param.name); });

// A refresh redraws the home under the pop-up, never the pop-up's field.
TEST_F(LivePhones, WhatIsTypedStaysAcrossARefresh)
{
    signInHere(paulEmail);
    auto* home = new ParentHomeViewController;
    show(home, [home] { return home->myChildrenLoaded; });
    CollectionView* grid = home->collectionView;
    // The item that opens the pop-up comes last, after the children, so its index is the count
    // less one.
    grid->tapItemAtIndexPath(IndexPath::forItem(grid->numberOfItemsInSection(0) - 1, 0));
    ASSERT_TRUE(home->addChildPopUp);
    TextField* field = home->addChildPopUp->textField();
    QTest::keyClicks(field, "sam@scho");
    annRenamesHerself("Anna Lee");
    // The new name in the grid proves that the refresh has happened. Checking the field any sooner
    // could pass simply because nothing had been redrawn yet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* cell = dynamic_cast<ClassCollectionViewCell*>(
                grid->cellForItemAtIndexPath(IndexPath::forItem(0, 0)));
            return cell && cell->classNameLabel()->text() == "Anna";
        },
        showsWithinMs));
    // Checked again before field is used, since the field belongs to the pop-up and would go with
    // it.
    ASSERT_TRUE(home->addChildPopUp);
    EXPECT_EQ(field->text(), "sam@scho");
    EXPECT_TRUE(field->hasFocus());
}

// One notice and the setting that silences it. The test runs act twice, so act must cause a fresh
// change both times.
struct NoticeCase
{
    const char* name;
    const char* signedIn;
    QString settingKey;
    std::function<void(LivePhones&)> act;
    QString title;
    QString body;
};

void PrintTo(const NoticeCase& tested, std::ostream* out)
{
    *out << tested.name;
}

class LiveNotice : public LivePhones, public ::testing::WithParamInterface<NoticeCase>
{
};

TEST_P(LiveNotice, IsToldInTheNotificationAreaUnlessTurnedOff)
{
    const NoticeCase& c = GetParam();
    signInHere(QString(c.signedIn) == "ann" ? annEmail : paulEmail);
    const QString settings = server.dataFolder() + "/settings.ini";
    ChangeNotifications notifications(settings, nullptr);
    // The changes a notice may come of, as the app's stream tells them.
    int told = 0;
    // Declared after told and so destroyed before it, which ends the connection while the counter
    // its lambda refers to is still alive.
    QObject counting;
    QObject::connect(&ObjectStore::shared(), &ObjectStore::recordChanged, &counting,
                     [&told](const StoreEvent& event) {
                         // Adds 1 for a newly created copy or points entry and 0 for any other
                         // event, so edits to existing records are not counted.
                         told += event.operation == StoreEvent::Operation::Created &&
                                 (event.kind == Kind::TaskCompletion ||
                                  event.kind == Kind::PointsEntry);
                     });
    // The list of recent notices is shared by the whole process, so whatever came before act is
    // dropped.
    Notifier::clearRecent();
    c.act(*this);
    ASSERT_TRUE(QTest::qWaitFor([] { return !Notifier::recent().isEmpty(); }, showsWithinMs));
    ASSERT_EQ(Notifier::recent().size(), 1);
    EXPECT_EQ(Notifier::recent().first().title, c.title);
    EXPECT_EQ(Notifier::recent().first().body, c.body);

    // The temporary QSettings writes the file when it is destroyed at the end of this statement,
    // before act runs again. The notifications object is not rebuilt, so the switch has to work on
    // one already running.
    QSettings(settings, QSettings::IniFormat).setValue(c.settingKey, false);
    Notifier::clearRecent();
    const int before = told;
    c.act(*this);
    // An empty list proves something only once the second change has reached this phone, so its
    // arrival is awaited before the time in which a notice could still come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return told > before; }, showsWithinMs));
    // A notice comes within this of its change, as the first one did.
    QTest::qWait(ChangeNotifications::handOutSettleMilliseconds + 500);
    EXPECT_TRUE(Notifier::recent().isEmpty()) << "turned off";
}

INSTANTIATE_TEST_SUITE_P(
    Notices, LiveNotice,
    ::testing::Values(
        NoticeCase{"TheStudentOfAHandedOutTask", "ann", ChangeNotifications::taskHandedOutKey,
                   [](LivePhones& w) { w.teacherHandsOutATask("Poem"); }, "New task", "Poem"},
        NoticeCase{
            "TheParentOfATaskTheChildCompleted", "paul", ChangeNotifications::childCompletedTaskKey,
            [](LivePhones& w) {
                w.annCompletesTheEssay();
                // Marked undone and done again for the second time round.
                ASSERT_EQ(w.annsPhone.call("PATCH",
                                           "/v1/records/TaskCompletion/" + w.annsEssay.objectId(),
                                           {{"set", QJsonObject{{Key::isCompleted, false}}}}),
                          200);
            },
            "Ann completed a task", "Essay"},
        NoticeCase{"TheParentOfARewardTheChildClaimed", "paul",
                   ChangeNotifications::childClaimedRewardKey,
                   [](LivePhones& w) {
                       // 12 + 10 = 22 covers the 15 the trip costs; without the award Ann would be
                       // 3 points short.
                       w.teacherAwards(10); // enough for the trip, twice
                       w.annClaimsTheTrip();
                   },
                   "Ann claimed a reward", "Class trip"}),
    [](const ::testing::TestParamInfo<NoticeCase>& c) { return std::string(c.param.name); });

} // namespace
