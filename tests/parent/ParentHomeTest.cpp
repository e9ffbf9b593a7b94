// The parent home driven as a parent uses it: the children found through the parent's
// links, adding a child by e-mail, and log-out.

#include "ParentWorkspace.h"
#include "StallingProxy.h"
#include "app/LogInViewController.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/CollectionView.h"
#include "kit/Fonts.h"
#include "kit/ImageView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/NavigationBar.h"
#include "kit/NavigationController.h"
#include "kit/Palette.h"
#include "kit/Screenshot.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "parent/ParentHomeViewController.h"
#include "student/StudentTasksViewController.h"
#include "views/ClassCollectionViewCell.h"
#include "views/FailureAlert.h"
#include "views/TextFieldPopUp.h"

namespace {

ClassCollectionViewCell* item(ParentHomeViewController* home, int index)
{
    return dynamic_cast<ClassCollectionViewCell*>(
        home->collectionView->cellForItemAtIndexPath(IndexPath::forItem(index, 0)));
}

QColor centreColour(const ImageView* icon)
{
    const QImage image = icon->image().toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool isCircle(QWidget* view)
{
    const Layer* look = Layer::find(view);
    return look && look->masksToBounds() && look->cornerRadius() == view->width() / 2.0;
}

bool sameImage(const QPixmap& a, const QPixmap& b)
{
    return !a.isNull() && a.toImage() == b.toImage();
}

} // namespace

class ParentHomeTest : public ParentWorkspace
{
};

TEST_F(ParentHomeTest, NoLinksShowsOnlyAddChildUsableAtOnce)
{
    signUpParent();
    ASSERT_NE(openHome(), nullptr);
    EXPECT_EQ(itemLabels(), QStringList({"Add Child"}));
    auto* addChild = item(home, 0);
    ASSERT_NE(addChild, nullptr);
    EXPECT_EQ(addChild->classNameLabel()->textColor(), Palette::accent());
    EXPECT_TRUE(sameImage(addChild->classIconImageView()->image(), Images::named("addClass.png")));
    EXPECT_TRUE(isCircle(addChild->classIconImageView()));

    // The name in two faces, the bar's title and the settings button.
    EXPECT_EQ(home->parentNameLabel->text(), "Pat Doyle Smith");
    EXPECT_EQ(home->parentNameLabel->fontAt(0), Fonts::named("Avenir-Heavy", 32));
    EXPECT_EQ(home->parentNameLabel->fontAt(2), Fonts::named("Avenir-Heavy", 32));
    EXPECT_EQ(home->parentNameLabel->fontAt(3), Fonts::named("Avenir-Book", 32));
    EXPECT_EQ(home->title(), "Quillora");
    EXPECT_EQ(home->settingsButton->size(), QSize(30, 30));
    Screenshot::save(window.get(), QStringLiteral("parent-home-no-children"));

    TextFieldPopUp* popUp = openAddChild();
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->textField()->placeholder(), "Enter your child's email");
    EXPECT_EQ(popUp->button()->title(), "Add Child");
}

// Children in the order of the links, by first name, each with a round picture: the
// child's own once loaded, or the fallback for a child without one.
TEST_F(ParentHomeTest, TwoLinksShowTwoChildrenThenAddChild)
{
    const Record kim = signUpChild("kim@home.org", "Kim Park", parentEmail, Qt::red);
    const Record lou = signUpChild("lou@home.org", "Lou Park");
    signUpParent();
    link(parent, kim);
    link(parent, lou);
    server.restartClient(); // no picture bytes left in memory from the upload
    ASSERT_NE(openHome(), nullptr);
    EXPECT_EQ(itemLabels(), QStringList({"Kim", "Lou", "Add Child"}));

    ImageView* kimIcon = item(home, 0)->classIconImageView();
    ImageView* louIcon = item(home, 1)->classIconImageView();
    EXPECT_TRUE(kimIcon->image().isNull()); // not until its bytes have come
    EXPECT_TRUE(sameImage(louIcon->image(), Images::named("noProfPic.png")));
    EXPECT_TRUE(isCircle(louIcon));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kimIcon->image().isNull(); }, TestServer::waitMs));
    EXPECT_EQ(centreColour(kimIcon), QColor(Qt::red));
    EXPECT_TRUE(isCircle(kimIcon));
    EXPECT_EQ(item(home, 0)->classNameLabel()->textColor(), Palette::black());
    Screenshot::save(window.get(), QStringLiteral("parent-home-two-children"));
}

// A tapped child's tasks; the parent's own copies come through the same screen with nobody
// tapped.
TEST_F(ParentHomeTest, ATapOpensThatChildsTasks)
{
    const Record kim = signUpChild("kim@home.org", "Kim Park", parentEmail);
    const Record lou = signUpChild("lou@home.org", "Lou Park");
    signUpParent();
    link(parent, kim);
    link(parent, lou);
    ASSERT_NE(openHome(), nullptr);
    home->collectionView->tapItemAtIndexPath(IndexPath::forItem(1, 0));
    StudentTasksViewController* tasks = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tasks = dynamic_cast<StudentTasksViewController*>(stack->topViewController());
            return tasks != nullptr;
        },
        TestServer::waitMs));
    EXPECT_EQ(tasks->student, lou);
}

// The grid hands its items out again on every reload; a picture still on its way lands on
// the item of the child it belongs to, never on whichever child the item shows now.
TEST_F(ParentHomeTest, PicturesLandOnTheirOwnChildWhenTheGridReusesItems)
{
    const Record kim = signUpChild("kim@home.org", "Kim Park", parentEmail, Qt::red);
    const Record lou = signUpChild("lou@home.org", "Lou Park", parentEmail, Qt::blue);
    signUpParent();
    link(parent, kim);
    link(parent, lou);
    server.restartClient();
    ASSERT_NE(openHome(), nullptr);
    ASSERT_TRUE(item(home, 0)->classIconImageView()->image().isNull()) << "pictures came early";
    home->collectionView->reloadData(); // every item is reused while the pictures load

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !item(home, 0)->classIconImageView()->image().isNull() &&
                   !item(home, 1)->classIconImageView()->image().isNull();
        },
        TestServer::waitMs));
    QTest::qWait(200); // any picture still on its way has landed
    EXPECT_EQ(centreColour(item(home, 0)->classIconImageView()), QColor(Qt::red));
    EXPECT_EQ(centreColour(item(home, 1)->classIconImageView()), QColor(Qt::blue));
    EXPECT_TRUE(
        sameImage(item(home, 2)->classIconImageView()->image(), Images::named("addClass.png")));
}

// Links the store holds twice, and links to no one or to a record that is gone, from
// before links were made once: the home still finishes loading, each child once, and
// the children come with the links in one round trip.
TEST_F(ParentHomeTest, ChildrenLoadInOneRoundTripOnceEachAndWithoutTheUnreadable)
{
    const Record kim = signUpChild("kim@home.org", "Kim Park");
    const Record lou = signUpChild("lou@home.org", "Lou Park");
    signUpParent();
    link(parent, kim);
    link(parent, lou);
    link(parent, kim);
    const Record gone = server.makeRecord(Kind::Reward, {{Key::title, QStringLiteral("Gone")}});
    link(parent, gone);
    server.makeRecord(Kind::Parenthood, {{Key::parent, QVariant::fromValue(parent)}});
    ASSERT_TRUE(server.remove(gone));
    server.restartClient();

    const int before = ObjectStore::shared().requestCount();
    ASSERT_NE(openHome(), nullptr);
    EXPECT_EQ(ObjectStore::shared().requestCount() - before, 1);
    EXPECT_EQ(itemLabels(), QStringList({"Kim", "Lou", "Add Child"}));
    ASSERT_EQ(home->myChildren.size(), 2);
    EXPECT_EQ(home->myChildren.at(0).objectId(), kim.objectId());
    EXPECT_EQ(home->myChildren.at(1).objectId(), lou.objectId());
}

struct RefusalCase
{
    const char* name;
    QString typed;       // what the parent types
    QString childNamed;  // whom kim@home.org named as parent
    QString storedEmail; // the parent's "parenthoodEmail" afterwards ("" for none)
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class AddChildRefusal : public ParentHomeTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// One answer for every reason, so it tells nothing about other people's accounts; the
// text stays for another try and the button can be pressed again.
TEST_P(AddChildRefusal, SaysErrorAndLinksNobody)
{
    const RefusalCase& c = GetParam();
    signUpChild("kim@home.org", "Kim Park", c.childNamed);
    signUpParent();
    ASSERT_NE(openHome(), nullptr);
    TextFieldPopUp* popUp = openAddChild();
    ASSERT_NE(popUp, nullptr);
    submit(popUp, c.typed);
    EXPECT_EQ(waitForAnswer(popUp), ParentHomeViewController::notNamedText);
    EXPECT_TRUE(popUp->button()->isEnabled());
    EXPECT_EQ(popUp->textField()->text(), c.typed);
    if (QString(c.name) == "UnknownEmail") {
        Screenshot::save(window.get(), QStringLiteral("parent-home-add-child-error"));
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return !parent.hasUnsavedChanges(); }));
    EXPECT_EQ(server.reload(parent).text(Key::parenthoodEmail), c.storedEmail);
    EXPECT_TRUE(linksOf(parent).isEmpty());
    EXPECT_EQ(itemLabels(), QStringList({"Add Child"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddChildRefusal,
    ::testing::Values(RefusalCase{"UnknownEmail", "nobody@home.org", "pat@home.org", ""},
                      // The parent's choice is noted all the same, as at role choice.
                      RefusalCase{"ChildWhoNamedSomeoneElse", "kim@home.org", "other@home.org",
                                  "kim@home.org"}),
    [](const ::testing::TestParamInfo<RefusalCase>& tested) {
        return std::string(tested.param.name);
    });

// One press, one link: the child shows at once, and adding the child again stores
// nothing and says so.
TEST_F(ParentHomeTest, ChildWhoNamedThisParentIsLinkedOnceAndShowsAtOnce)
{
    const Record kim = signUpChild("kim@home.org", "Kim Park");
    signUpParent();
    ASSERT_NE(openHome(), nullptr);
    TextFieldPopUp* popUp = openAddChild();
    ASSERT_NE(popUp, nullptr);
    submit(popUp, "kim@home.org");
    QTest::mouseClick(popUp->button(), Qt::LeftButton); // a second, quick press
    EXPECT_EQ(waitForAnswer(popUp), "success");
    EXPECT_EQ(itemLabels(), QStringList({"Kim", "Add Child"}));
    ASSERT_EQ(linksOf(parent).size(), 1);
    EXPECT_EQ(linksOf(parent).first().reference(Key::child).objectId(), kim.objectId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !parent.hasUnsavedChanges(); }));
    EXPECT_EQ(server.reload(parent).text(Key::parenthoodEmail), "kim@home.org");

    ASSERT_TRUE(QTest::qWaitFor([&] { return home->addChildPopUp.isNull(); }));
    popUp = openAddChild();
    ASSERT_NE(popUp, nullptr);
    submit(popUp, "kim@home.org");
    EXPECT_EQ(waitForAnswer(popUp), "That child is already linked!");
    EXPECT_TRUE(popUp->button()->isEnabled());
    EXPECT_EQ(linksOf(parent).size(), 1);
    EXPECT_EQ(itemLabels(), QStringList({"Kim", "Add Child"}));
}

// Addresses come in any capitals: typed in others than the child signed up with, and named by
// the child in others than the parent's, they still find each other.
TEST_F(ParentHomeTest, AnAddressInOtherCapitalsLinksTheChildWhoNamedThisParent)
{
    const Record kim = signUpChild("Kim@Home.org", "Kim Park", "PAT@home.org");
    signUpParent();
    ASSERT_NE(openHome(), nullptr);
    TextFieldPopUp* popUp = openAddChild();
    ASSERT_NE(popUp, nullptr);
    submit(popUp, "kim@home.ORG");
    EXPECT_EQ(waitForAnswer(popUp), "success");
    ASSERT_EQ(linksOf(parent).size(), 1);
    EXPECT_EQ(linksOf(parent).first().reference(Key::child).objectId(), kim.objectId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !parent.hasUnsavedChanges(); }));
    EXPECT_EQ(server.reload(parent).text(Key::parenthoodEmail), "Kim@Home.org");
}

// The parent's other phone linked the child after this home loaded: nothing is stored
// twice, and the child shows here too.
TEST_F(ParentHomeTest, ChildLinkedMeanwhileElsewhereIsNotLinkedTwice)
{
    const Record kim = signUpChild("kim@home.org", "Kim Park");
    signUpParent();
    ASSERT_NE(openHome(), nullptr);
    link(parent, kim);
    TextFieldPopUp* popUp = openAddChild();
    ASSERT_NE(popUp, nullptr);
    submit(popUp, "kim@home.org");
    EXPECT_EQ(waitForAnswer(popUp), "That child is already linked!");
    EXPECT_EQ(linksOf(parent).size(), 1);
    EXPECT_EQ(itemLabels(), QStringList({"Kim", "Add Child"}));
}

// What the opened list shows: the tapped child's own copies, and the tapped item is
// forgotten; opened with no child tapped, the parent's own copies.
TEST_F(ParentHomeTest, MyTasksListsTheTappedChildsCopiesElseTheParentsOwn)
{
    const Record kim = signUpChild("kim@home.org", "Kim Park");
    const Record lou = signUpChild("lou@home.org", "Lou Park");
    signUpParent();
    link(parent, kim);
    link(parent, lou);
    const auto giveTask = [&](const QString& name, const Record& assignee, const Record& child) {
        const Record task =
            server.makeRecord(Kind::Task, {{Key::name, name},
                                           {Key::dueDate, QDateTime::currentDateTime().addDays(3)},
                                           {Key::points, QStringLiteral("10")}});
        QVariantMap keys{{Key::task, QVariant::fromValue(task)},
                         {Key::isCompleted, false},
                         {Key::asignee, QVariant::fromValue(assignee)}};
        if (!child.isNull()) {
            keys.insert(Key::theStudent, QVariant::fromValue(child));
        }
        server.makeRecord(Kind::TaskCompletion, keys);
    };
    giveTask(QStringLiteral("Essay"), kim, Record());
    giveTask(QStringLiteral("Poster"), lou, Record());
    giveTask(QStringLiteral("Sign the trip form"), parent, lou);
    ASSERT_NE(openHome(), nullptr);
    const auto openedList = [&]() -> QStringList {
        auto* list = dynamic_cast<StudentTasksViewController*>(stack->topViewController());
        if (list == nullptr ||
            !QTest::qWaitFor([&] { return list->hasLoadedTasks; }, TestServer::waitMs)) {
            return {QStringLiteral("<no list>")};
        }
        QStringList names{list->title(), list->student.text(Key::fullName)};
        for (const Record& task : list->uncompletedTasks) {
            names << task.text(Key::name);
        }
        return names;
    };

    ASSERT_EQ(itemLabels(), QStringList({"Kim", "Lou", "Add Child"}));
    home->collectionView->tapItemAtIndexPath(IndexPath::forItem(1, 0));
    EXPECT_EQ(openedList(),
              QStringList({"Lou's Tasks", "Lou Park", "Poster", "Sign the trip form"}));
    EXPECT_FALSE(home->selectedClassIndexPath.has_value());

    stack->popToRootViewControllerAnimated(false);
    home->performSegue(QStringLiteral("toTasks"), home);
    EXPECT_EQ(openedList(), QStringList({"My Tasks", "Pat Doyle Smith", "Sign the trip form"}));
}

TEST_F(ParentHomeTest, LogOutAsksFirstAndOnlyYesEndsTheSession)
{
    signUpParent();
    ASSERT_NE(openHome(), nullptr);
    QTest::mouseClick(home->settingsButton, Qt::LeftButton);
    AlertView* alert = AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Log out");
    EXPECT_EQ(alert->message(), "Are you sure you want to log out?");
    EXPECT_EQ(alert->buttonTitles(), QStringList({"No", "Yes"}));
    EXPECT_EQ(alert->tag(), ParentHomeViewController::logOutAlertTag);
    alert->pressButton("No");
    QTest::qWait(50);
    EXPECT_EQ(stack->topViewController(), home);
    EXPECT_FALSE(ObjectStore::shared().sessionUser().isNull());

    QTest::mouseClick(home->settingsButton, Qt::LeftButton);
    ASSERT_NE(AlertView::visibleAlert(), nullptr);
    AlertView::visibleAlert()->pressButton("Yes");
    EXPECT_TRUE(ObjectStore::shared().sessionUser().isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        auto* root = dynamic_cast<NavigationController*>(window->rootViewController());
        return root && dynamic_cast<LogInViewController*>(root->topViewController());
    }));
}

// A store that has stopped: the grid says the children could not be loaded (so that none
// looks unlinked), "Add Child" stays, and a tap loads them once the store is back.
TEST_F(ParentHomeTest, ChildrenThatCannotLoadAreSaidAndLoadWhenTappedOnceTheStoreIsBack)
{
    const Record kim = signUpChild("kim@home.org", "Kim Park");
    signUpParent();
    link(parent, kim);
    StallingProxy proxy(server.url());
    ObjectStore::shared().configure(proxy.url(), server.applicationId(), server.clientKey(),
                                    server.dataFolder());
    proxy.refuse();
    home = new ParentHomeViewController;
    stack = new NavigationController(home);
    window = std::make_unique<Window>();
    window->setRootViewController(stack);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->loadFailed(); }, TestServer::waitMs));
    EXPECT_EQ(itemLabels(), QStringList({FailureAlert::retryRowText, "Add Child"}));

    proxy.resume();
    home->collectionView->tapItemAtIndexPath(IndexPath::forItem(0, 0));
    EXPECT_EQ(home->addChildPopUp, nullptr); // the item only loads again
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->myChildrenLoaded; }, TestServer::waitMs));
    EXPECT_FALSE(home->loadFailed());
    EXPECT_EQ(itemLabels(), QStringList({"Kim", "Add Child"}));
}
