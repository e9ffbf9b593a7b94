// The student's lists against a store that has stopped: each says it could not load (so
// that the student's classes and rewards never look gone) and loads when tapped once the
// store is back.

#include "StallingProxy.h"
#include "StudentHomeFixture.h"
#include "kit/CollectionView.h"
#include "kit/IndexPath.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "student/StudentHomeViewController.h"
#include "student/StudentRewardViewController.h"
#include "views/FailureAlert.h"
#include "views/TextFieldPopUp.h"

namespace {

class StudentListLoadFailureTest : public StudentHomeFixture
{
protected:
    // A student in one class with one reward, joined through the home as a student joins,
    // whose app then reaches the store through proxy.
    void makeStudentThrough(StallingProxy& proxy)
    {
        const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
        server.makeRecord(Kind::Reward, {{Key::title, QStringLiteral("Pizza party")},
                                         {Key::pointsRequired, 50},
                                         {Key::class_, QVariant::fromValue(algebra)}});
        signUpStudent();
        ASSERT_NE(openHome(), nullptr);
        TextFieldPopUp* join = openJoin(home);
        ASSERT_NE(join, nullptr);
        typeCode(join, QStringLiteral("QWERT"));
        pressJoin(join);
        ASSERT_EQ(joinResult(join), QString());
        window.reset();
        ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                        server.dataFolder());
    }
};

TEST_F(StudentListLoadFailureTest, TheClassGridSaysItFailedAndLoadsWhenTappedOnceTheStoreIsBack)
{
    StallingProxy proxy(server.url());
    ASSERT_NO_FATAL_FAILURE(makeStudentThrough(proxy));
    proxy.refuse();
    auto* screen = new StudentHomeViewController;
    window = std::make_unique<Window>();
    window->setRootViewController(new NavigationController(screen));
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->loadFailed(); }, TestServer::waitMs));
    EXPECT_FALSE(screen->classesLoaded);
    EXPECT_EQ(gridLabels(screen), QStringList({FailureAlert::retryRowText, "Join Class"}));

    proxy.resume();
    screen->collectionView->tapItemAtIndexPath(IndexPath::forItem(0, 0));
    EXPECT_EQ(screen->joinPopUp, nullptr); // the item only loads again
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->classesLoaded; }, TestServer::waitMs));
    EXPECT_FALSE(screen->loadFailed());
    EXPECT_EQ(gridLabels(screen), QStringList({"Algebra 1", "Join Class"}));
}

TEST_F(StudentListLoadFailureTest, TheRewardListSaysItFailedAndLoadsWhenTappedOnceTheStoreIsBack)
{
    StallingProxy proxy(server.url());
    ASSERT_NO_FATAL_FAILURE(makeStudentThrough(proxy));
    proxy.refuse();
    auto* screen = new StudentRewardViewController;
    window = std::make_unique<Window>();
    window->setRootViewController(new NavigationController(screen));
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->loadFailed(); }, TestServer::waitMs));
    ASSERT_EQ(screen->tableView->numberOfRowsInSection(0), 1);
    EXPECT_EQ(screen->tableView->cellForRowAtIndexPath({0, 0})->textLabel()->text(),
              FailureAlert::retryRowText);

    proxy.resume();
    screen->tableView->tapRowAtIndexPath({0, 0});
    EXPECT_EQ(window->visibleViewController(), screen); // the row leads nowhere else
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->rewards.has_value(); }, TestServer::waitMs));
    EXPECT_FALSE(screen->loadFailed());
    ASSERT_EQ(screen->tableView->numberOfRowsInSection(0), 1);
    EXPECT_EQ(screen->tableView->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "Pizza party");
}

} // namespace
