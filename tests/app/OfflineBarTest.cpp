// A signed-in app whose store goes away says so quietly in a thin bar, and shows what changed
// meanwhile once the store is back, without a tap.

#include "AppHarness.h"
#include "OtherDevice.h"
#include "StallingProxy.h"
#include "TestServer.h"
#include "app/AppDelegate.h"
#include "app/LaunchSettings.h"
#include "app/StoreStatusStrip.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "teacher/RewardsTableViewController.h"
#include "teacher/TeacherHomeViewController.h"

#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The app reaches the store through the proxy, while the test server and a second device use the
// server's own address. A test can therefore cut off the app alone and still change the store
// behind its back.
class OfflineBarTest : public ::testing::Test
{
protected:
    // The user and the class must be in the store before the delegate starts, as the home loads
    // them on its way up. A failed assertion in here keeps the test body from running, so the
    // tests can use the delegate without checking it.
    void SetUp() override
    {
        teacher = server.signUp("teach@school.org", "secret1",
                                {{Key::fullName, "Tom Reed"}, {Key::role, Role::Teacher}});
        myClass = server.makeRecord(Kind::Class, {{Key::name, "Algebra 1"},
                                                  {Key::teacher, QVariant::fromValue(teacher)},
                                                  {Key::classCode, "QWERT"},
                                                  {Key::classType, ClassType::Math}});
        LaunchSettings settings;
        // Signing up has left a session in this folder, so the app starts signed in and goes to
        // the teacher's home without a log-in.
        settings.dataFolder = server.dataFolder();
        settings.serverUrl = proxy.url();
        settings.applicationId = server.applicationId();
        settings.clientKey = server.clientKey();
        delegate = std::make_unique<AppDelegate>(settings);
        ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));
    }

    // Null when the window has no strip or one of another type. Ask again at each use instead of
    // keeping the pointer: the strip comes and goes with the connection.
    StoreStatusStrip* strip() const
    {
        return qobject_cast<StoreStatusStrip*>(delegate->window()->statusStrip());
    }
    static bool online()
    {
        return ObjectStore::shared().streamStatus() == EventStream::Status::Online;
    }

    // The order of these members matters. The proxy is built from the server's address, and as
    // members are destroyed in reverse, the app goes before the proxy and the server it talks to.
    TestServer server;
    StallingProxy proxy{server.url()};
    AppHarness harness; // the transitions and the fast timing
    std::unique_ptr<AppDelegate> delegate;
    Record teacher;
    Record myClass;
};

TEST_F(OfflineBarTest, ALostStreamShowsTheThinBarAndWhatChangedShowsWhenItIsBack)
{
    TeacherHomeViewController* home = nullptr;
    // Waiting for the stream as well as the button makes sure that there is a live stream to lose;
    // otherwise the test could cut the connection while the app is still starting.
    ASSERT_TRUE(AppHarness::waitUntil([&] {
        home =
            dynamic_cast<TeacherHomeViewController*>(delegate->window()->visibleViewController());
        return home && home->rewardsButton->isEnabled() && online();
    }));
    EXPECT_EQ(strip(), nullptr) << "nothing to say while the store answers";
    AppHarness::tap(home->rewardsButton);
    RewardsTableViewController* rewards = nullptr;
    ASSERT_TRUE(AppHarness::waitUntil([&] {
        rewards =
            dynamic_cast<RewardsTableViewController*>(delegate->window()->visibleViewController());
        return rewards && rewards->hasLoadedRewards;
    }));
    // Asserted after the load has finished, so zero means a class without rewards and not a list
    // still on its way.
    ASSERT_EQ(rewards->tableView->numberOfRowsInSection(0), 0);

    proxy.refuse();
    ASSERT_TRUE(AppHarness::waitUntil([&] { return strip() != nullptr; }));
    EXPECT_EQ(strip()->cause(), StoreStatusStrip::Cause::Offline);
    EXPECT_EQ(strip()->messageLabel->text(), "Offline — changes will show when you're back");
    EXPECT_EQ(strip()->tryNowButton, nullptr) << "it comes back by itself";
    // Measured against a strip built with the defaults, so the check holds for whatever font and
    // style the machine has.
    EXPECT_LT(strip()->sizeHint().height(), StoreStatusStrip().sizeHint().height()) << "thin";
    EXPECT_TRUE(strip()->isVisible());
    harness.screenshot(QStringLiteral("offline-bar"));

    // The teacher's other phone, which reaches the store, adds a reward meanwhile.
    OtherDevice otherPhone(server);
    ASSERT_TRUE(otherPhone.logIn("teach@school.org", "secret1"));
    ASSERT_EQ(otherPhone.call(
                  "POST", "/v1/records/Reward",
                  {{"data", QJsonObject{{Key::title, "Pizza party"},
                                        {Key::pointsRequired, 50},
                                        {Key::class_,
                                         OtherDevice::ref(Kind::Class, myClass.objectId())}}}}),
              201);
    // That nothing arrives can't be waited for, so the app gets some time in which a leaked change
    // would show.
    AppHarness::settle();
    EXPECT_EQ(rewards->tableView->numberOfRowsInSection(0), 0) << "nothing reached the app";

    proxy.resume();
    // The stream is opened again after its pause, which grows to a few seconds at most here.
    ASSERT_TRUE(AppHarness::waitUntil([&] { return strip() == nullptr && online(); }, 30000));
    // The reload follows the stream's return, hence a wait of its own. The count is tested first
    // so that no cell is asked for while the table is still empty.
    ASSERT_TRUE(AppHarness::waitUntil([&] {
        return rewards->tableView->numberOfRowsInSection(0) == 1 &&
               rewards->tableView->cellForRowAtIndexPath({0, 0})->textLabel()->text() ==
                   "Pizza party";
    }));
    EXPECT_EQ(delegate->window()->visibleViewController(), rewards) << "no navigation";
}

TEST_F(OfflineBarTest, LoggingOutTakesTheBarAway)
{
    ASSERT_TRUE(AppHarness::waitUntil([&] { return online(); }));
    proxy.refuse();
    ASSERT_TRUE(AppHarness::waitUntil([&] { return strip() != nullptr; }));
    // The proxy still refuses here, so the bar can't be gone because the store came back. Nothing
    // is waited for either: the stream must stop and the bar must go within this call.
    ObjectStore::shared().logOutUser();
    EXPECT_EQ(ObjectStore::shared().streamStatus(), EventStream::Status::Stopped);
    EXPECT_EQ(strip(), nullptr);
}

} // namespace
