// What a student does on another phone shows on the teacher's open screen without a tap: the
// app's event stream tells the screen, which loads again.

#include "OtherDevice.h"
#include "TeacherWorkspace.h"
#include "kit/Label.h"
#include "kit/Notifier.h"
#include "kit/TableView.h"
#include "model/Schema.h"
#include "teacher/RewardViewController.h"
#include "teacher/StudentListTableViewController.h"
#include "teacher/StudentTeacherViewController.h"
#include "teacher/TaskViewController.h"
#include "views/ChangeNotifications.h"
#include "views/StudentTableViewCell.h"

#include <QJsonArray>
#include <QSettings>
#include <functional>
#include <ostream>

namespace {

// Holds a teacher signed in to the app and Ann signed in on a second device, both against one
// server. The screens are opened in the app, the changes are made on Ann's phone, and nothing but
// the store connects the two. The members are public because the functions of a LiveCase are plain
// lambdas outside the class.
class LiveTeacherScreens : public TeacherWorkspace
{
public:
    using TeacherWorkspace::myClass;
    using TeacherWorkspace::openRoster;

protected:
    // The records come first, so the screens start from a known state: Ann has 60 points, wants a
    // reward of 50 and has one task not yet done. Her phone signs in last, when the app already
    // listens.
    void SetUp() override
    {
        TeacherWorkspace::SetUp();
        makeSmallClass();
        ann = students.first();
        reward = addReward(QStringLiteral("Pizza party"), 50);
        annMembership = addMembership(ann, 60, reward);
        task = addTask(QStringLiteral("Essay"), QDateTime::currentDateTime().addDays(2));
        annCopy = addCopy(task, ann, false);
        ASSERT_NE(showHome(), nullptr);
        // Waits until the event stream is online. A change made before that could go by without
        // the open screen being told, and the test would fail for a reason of its own.
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return ObjectStore::shared().streamStatus() == EventStream::Status::Online; },
            TestServer::waitMs));
        ASSERT_TRUE(annsPhone.logIn(ann.username(), password));
    }

public:
    // Pushes the screen and polls the given condition, then hands the screen back with its own
    // type. It uses EXPECT, since a fatal ASSERT returns without a value and does not compile in a
    // function that returns one. After a timeout the test therefore goes on, already marked as
    // failed.
    template <typename Screen> Screen* open(Screen* screen, const std::function<bool()>& loaded)
    {
        stack->pushViewController(screen, false);
        EXPECT_TRUE(QTest::qWaitFor(loaded, TestServer::waitMs));
        return screen;
    }

    // Ann marks her copy done on her own phone, as the task screen's "Yes" would.
    void annCompletesTheTask()
    {
        // The status must be 200. A fatal failure here leaves this helper but not the calling
        // test, which goes on and then times out waiting for the change.
        ASSERT_EQ(annsPhone.call("PATCH", "/v1/records/TaskCompletion/" + annCopy.objectId(),
                                 {{"set", QJsonObject{{"isCompleted", true}}}}),
                  200);
    }
    void annClaimsTheReward()
    {
        // The relation takes a list of references, so Ann is wrapped in an array of one. The
        // request adds her to the relation and sends no other field of the reward.
        const QJsonArray me{OtherDevice::ref(Kind::User, ann.objectId())};
        ASSERT_EQ(annsPhone.call("PATCH", "/v1/records/Reward/" + reward.objectId(),
                                 {{"addRelation", QJsonObject{{Key::usersWhoEarned, me}}}}),
                  200);
    }

    // Can be built from server here because the base class, which holds it, is constructed before
    // the members of this class.
    OtherDevice annsPhone{server};
    Record ann;
    Record reward;
    Record annMembership;
    Record task;
    Record annCopy;
};

// One screen and one change to it. The test calls open, checks that shows is still false, calls
// act, and then polls shows until it turns true.
struct LiveCase
{
    const char* name;
    // Opens the screen and waits until it shows what the store held.
    std::function<ViewController*(LiveTeacherScreens&)> open;
    // Makes the change through Ann's phone, never through the screen under test.
    std::function<void(LiveTeacherScreens&)> act;
    std::function<bool(LiveTeacherScreens&, ViewController*)> shows;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside LiveCase. It puts
// the case's name in the output instead of the raw bytes of the struct.
void PrintTo(const LiveCase& tested, std::ostream* out)
{
    *out << tested.name;
}

// The parameter is added in a class of its own, so that the fixture above can also serve the plain
// TEST_F at the end.
class LiveTeacherScreen : public LiveTeacherScreens, public ::testing::WithParamInterface<LiveCase>
{
};

// One second for the change to show, plus the time the store takes on a busy machine.
constexpr int showsWithinMs = 5000;

TEST_P(LiveTeacherScreen, ShowsAChangeMadeOnAnotherPhoneWithoutNavigation)
{
    const LiveCase& c = GetParam();
    ViewController* screen = c.open(*this);
    ASSERT_NE(screen, nullptr);
    // Without this check a condition that held from the start would let the test pass although no
    // update arrived.
    ASSERT_FALSE(c.shows(*this, screen)) << "shown before it happened";
    c.act(*this);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.shows(*this, screen); }, showsWithinMs));
    // The same screen object must still be on top: the change has to appear in it, not in a fresh
    // one.
    EXPECT_EQ(stack->topViewController(), screen) << "no navigation";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LiveTeacherScreen,
    ::testing::Values(
        LiveCase{"TaskDetailMovesTheStudentToCompleted",
                 [](LiveTeacherScreens& w) -> ViewController* {
                     auto* detail = new TaskViewController;
                     detail->task = w.task;
                     return w.open(detail, [detail] { return detail->hasLoadedStudents; });
                 },
                 [](LiveTeacherScreens& w) { w.annCompletesTheTask(); },
                 [](LiveTeacherScreens& w, ViewController* screen) {
                     auto* detail = static_cast<TaskViewController*>(screen);
                     // Ann must have moved, not been copied: she is in the completed list, no
                     // longer in the incomplete one, and section 1 has exactly her row.
                     return detail->completedStudents.contains(w.ann) &&
                            !detail->incompleteStudents.contains(w.ann) &&
                            detail->tableView->numberOfRowsInSection(1) == 1;
                 }},
        LiveCase{"StudentDetailDropsTheTaskAndShowsThePoints",
                 [](LiveTeacherScreens& w) -> ViewController* {
                     auto* detail = new StudentTeacherViewController;
                     detail->student = w.ann;
                     // Tasks and membership have separate flags, so both must be set before the
                     // starting state can be judged.
                     return w.open(detail, [detail] {
                         return detail->tasksLoaded && detail->hasLoadedMember;
                     });
                 },
                 [](LiveTeacherScreens& w) { w.annCompletesTheTask(); },
                 [](LiveTeacherScreens&, ViewController* screen) {
                     auto* detail = static_cast<StudentTeacherViewController*>(screen);
                     // Ann starts with 60 points and the completed task brings 10, hence 70. Only
                     // the start of the label is compared, so text may follow the points.
                     return detail->uncompletedTasks.isEmpty() &&
                            detail->pointsLabel->text().startsWith("70 points");
                 }},
        LiveCase{"RosterShowsThePoints",
                 [](LiveTeacherScreens& w) -> ViewController* { return w.openRoster(); },
                 [](LiveTeacherScreens& w) { w.annCompletesTheTask(); },
                 [](LiveTeacherScreens& w, ViewController* screen) {
                     auto* roster = static_cast<StudentListTableViewController*>(screen);
                     // The row is looked up on each poll, as a reload may change the order of the
                     // students or replace the cell.
                     const int row = static_cast<int>(roster->students.indexOf(w.ann));
                     auto* cell = dynamic_cast<StudentTableViewCell*>(
                         roster->tableView->cellForRowAtIndexPath({0, row}));
                     return cell && cell->detailLabel()->text() == "70 points";
                 }},
        LiveCase{"RewardDetailShowsTheClaim",
                 [](LiveTeacherScreens& w) -> ViewController* {
                     auto* detail = new RewardViewController;
                     detail->reward = w.reward;
                     detail->myClass = w.myClass;
                     return w.open(detail, [detail] { return detail->hasLoadedStudents; });
                 },
                 [](LiveTeacherScreens& w) { w.annClaimsTheReward(); },
                 [](LiveTeacherScreens& w, ViewController* screen) {
                     auto* detail = static_cast<RewardViewController*>(screen);
                     // Ann is the only student made to want this reward, so her claim leaves the
                     // list of those who want it empty.
                     return detail->earnedStudents.contains(w.ann) &&
                            detail->wantsStudents.isEmpty();
                 }}),
    [](const ::testing::TestParamInfo<LiveCase>& c) { return std::string(c.param.name); });

// The teacher hears of a claim in the notification area, unless it is turned off.
TEST_F(LiveTeacherScreens, AClaimIsNotifiedUnlessTurnedOff)
{
    // The notifications object and the QSettings further down must use the same file, otherwise
    // turning the notice off would not reach it.
    const QString settings = server.dataFolder() + "/settings.ini";
    ChangeNotifications notifications(settings, nullptr);
    // The recent notices are reached through static functions and not tied to this test's objects,
    // so they are cleared to keep an older one from ending the wait early.
    Notifier::clearRecent();
    annClaimsTheReward();
    ASSERT_TRUE(QTest::qWaitFor([] { return !Notifier::recent().isEmpty(); }, showsWithinMs));
    EXPECT_EQ(Notifier::recent().first().title, "Ann claimed a reward");
    EXPECT_EQ(Notifier::recent().first().body, "Pizza party");

    // The temporary QSettings writes its value out when it is destroyed at the end of the
    // statement, before Ben claims. The notifications object made earlier lives on, so it has to
    // take note of the new value without being made again.
    QSettings(settings, QSettings::IniFormat)
        .setValue(ChangeNotifications::rewardClaimedKey, false);
    Notifier::clearRecent();
    // Ben claims the same reward, which shows on the detail once it is told; no notice comes.
    const Record ben = students.at(1);
    // Ben gets the same start as Ann, 60 points towards the reward of 50.
    addMembership(ben, 60, reward);
    OtherDevice bensPhone(server);
    ASSERT_TRUE(bensPhone.logIn(ben.username(), password));
    auto* detail = new RewardViewController;
    detail->reward = reward;
    detail->myClass = myClass;
    open(detail, [detail] { return detail->hasLoadedStudents; });
    ASSERT_EQ(
        bensPhone.call("PATCH", "/v1/records/Reward/" + reward.objectId(),
                       {{"addRelation",
                         QJsonObject{{Key::usersWhoEarned,
                                      QJsonArray{OtherDevice::ref(Kind::User, ben.objectId())}}}}}),
        200);
    // The absence of a notice proves nothing until the claim has reached the app. Ben's appearance
    // in the open detail is the sign that it has.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return detail->earnedStudents.contains(ben); }, showsWithinMs));
    // Gives a late notice its chance to arrive before the list is expected to be empty.
    settle();
    EXPECT_TRUE(Notifier::recent().isEmpty());
}

} // namespace
