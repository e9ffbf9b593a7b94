// The window is resized like any desktop window, from the phone's size it opens at, and the
// screens, the bar, the status strip and the overlays follow it.

#include "AppHarness.h"
#include "TestServer.h"
#include "app/LogInViewController.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/CollectionView.h"
#include "kit/CollectionViewCell.h"
#include "kit/Label.h"
#include "kit/NavigationBar.h"
#include "kit/NavigationController.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "student/StudentHomeViewController.h"
#include "teacher/TeacherHomeViewController.h"
#include "views/TextFieldPopUp.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

class WindowResizeTest : public ::testing::Test
{
protected:
    // Where a widget sits in the window.
    QRect inWindow(const QWidget* widget) const
    {
        return {widget->mapTo(app.window(), QPoint()), widget->size()};
    }
    void resize(int width, int height)
    {
        app.window()->resize(width, height);
        QTest::qWait(20);
    }

    TestServer server;
    AppHarness app;
};

TEST_F(WindowResizeTest, OpensAtThePhonesSizeAndGoesNoSmallerThanASmallPhone)
{
    auto* logIn = app.launch();
    ASSERT_NE(logIn, nullptr);
    Window* window = app.window();
    EXPECT_EQ(window->size(), QSize(375, 667));
    EXPECT_EQ(window->minimumSize(), QSize(320, 480));
    EXPECT_LT(window->minimumSize().width(), window->maximumSize().width()); // not fixed
}

// The log-in column stays the phone's width in the middle of a wide window, and a short
// window scrolls it rather than cutting its foot off.
TEST_F(WindowResizeTest, LogInKeepsItsColumnInTheMiddle)
{
    auto* logIn = app.launch();
    ASSERT_NE(logIn, nullptr);
    const QRect narrow = inWindow(logIn->usernameTextField);
    resize(975, 900);
    EXPECT_EQ(logIn->geometry(), app.window()->rect());
    const QRect wide = inWindow(logIn->usernameTextField);
    EXPECT_EQ(wide.size(), narrow.size());
    EXPECT_EQ(wide.left(), narrow.left() + 300);
    EXPECT_NEAR(wide.center().x(), app.window()->width() / 2, 1);
    resize(375, 500);
    EXPECT_GT(inWindow(logIn->signUpButton).bottom(), 500); // below, a scroll away
    AppHarness::tap(logIn->signUpButton);
    EXPECT_TRUE(app.waitForScreen("SignUp")); // and can still be reached
}

// The student home reflows: the name and the buttons take the width, the classes flow
// into the wider rows, and a pop-up and an alert are centred over the whole window.
TEST_F(WindowResizeTest, TheStudentHomeAndItsPopUpsFollowTheWindow)
{
    const Record teacher =
        server.signUp("tess@school.org", "secret1",
                      {{Key::fullName, "Tess Teacher"}, {Key::role, Role::Teacher}});
    QList<Record> classes;
    for (const char* name : {"Algebra 1", "Biology", "Chemistry", "Drama", "English"}) {
        classes << server.makeRecord(Kind::Class, {{Key::name, QString(name)},
                                                   {Key::teacher, QVariant::fromValue(teacher)},
                                                   {Key::classCode, QString(name).left(5)}});
    }
    Record student = server.signUp("sam@school.org", "secret1",
                                   {{Key::fullName, "Sam Lee"}, {Key::role, Role::Student}});
    for (Record theClass : classes) {
        student.relation(Key::classes).relationAdd(theClass);
    }
    server.save(student);
    auto* home = new StudentHomeViewController();
    app.showRoot(home);
    ASSERT_TRUE(AppHarness::waitUntil([&] { return home->classesLoaded; }));
    const auto firstRowItems = [&] {
        int count = 0;
        for (int item = 0; item < home->collectionView->numberOfItemsInSection(0); ++item) {
            const QWidget* cell =
                home->collectionView->cellForItemAtIndexPath(IndexPath::forItem(item, 0));
            count += cell != nullptr && cell->y() < 100 ? 1 : 0;
        }
        return count;
    };
    const int phoneRow = firstRowItems();

    resize(1000, 640);
    auto* stack = home->navigationController();
    EXPECT_EQ(stack->geometry(), app.window()->rect());
    EXPECT_EQ(stack->navigationBar()->width(), 1000);
    EXPECT_EQ(home->width(), 1000);
    EXPECT_GT(home->rewardsButton->width(), 400);
    EXPECT_EQ(inWindow(home->collectionView).width(), 1000);
    EXPECT_GT(firstRowItems(), phoneRow);
    app.screenshot("student-home-wide-window");

    home->joinClassPressed();
    TextFieldPopUp* popUp = home->joinPopUp;
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->geometry(), app.window()->rect()); // the window's size, clipped to the home
    EXPECT_NEAR(inWindow(popUp->alertView()).center().x(), 500, 1);
    popUp->disappear();

    QTest::mouseClick(home->settingsButton, Qt::LeftButton);
    AlertView* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->geometry(), app.window()->rect());
    resize(700, 900); // resized while it shows
    EXPECT_EQ(alert->geometry(), app.window()->rect());
    const QWidget* panel = nullptr;
    for (auto* child : alert->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        panel = child;
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_NEAR(inWindow(panel).center().x(), 350, 1);
    alert->pressButton("No");
}

} // namespace
