/*
 * Builds and takes down the world a parent test runs in: fast timers, registered screens, accounts
 * and links in the store, and the home in a shown window. Accounts and links have to be made
 * before openHome, which loads the children of the session user and sets the home and stack that
 * the grid helpers use. Store calls and screens answer later, so the helpers spin the event loop
 * until a flag or a widget tells them the answer is there, up to TestServer::waitMs.
 */
#include "ParentWorkspace.h"

#include "app/SegueTable.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/CollectionView.h"
#include "kit/Label.h"
#include "kit/Storyboard.h"
#include "kit/TextField.h"
#include "kit/Timing.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "parent/ParentHomeViewController.h"
#include "views/ClassCollectionViewCell.h"
#include "views/TextFieldPopUp.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>

void ParentWorkspace::SetUp()
{
    // The speed and the main storyboard are shared by the whole process, so TearDown puts the
    // speed back to 1.0 and empties the storyboard for the next test.
    Timing::setSpeed(1000.0);
    Storyboard::main().clear();
    SegueTable::registerAll(Storyboard::main());
}

void ParentWorkspace::TearDown()
{
    // deleteLater only queues the deletion, so no alert is destroyed while the loop is running.
    for (AlertView* alert : AlertView::visibleAlerts()) {
        alert->deleteLater();
    }
    window.reset();
    Storyboard::main().clear();
    Timing::setSpeed(1.0);
}

QByteArray ParentWorkspace::png(const QColor& colour)
{
    // RGB32 has no transparency and PNG loses nothing, so a test can compare pixels with the exact
    // colour it asked for.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Record ParentWorkspace::signUpChild(const QString& email, const QString& fullName,
                                    const QString& namedParent, const QColor& picture)
{
    Record child = server.signUp(email, password,
                                 {{Key::fullName, fullName},
                                  {Key::role, Role::Student},
                                  {Key::parenthoodEmail, namedParent}});
    // A default QColor is invalid, which is how a caller asks for no picture.
    if (picture.isValid()) {
        StoredFile file(FileName::profilePic, png(picture));
        bool saved = false;
        bool finished = false;
        // Two flags keep a refusal apart from silence: a failed save ends the wait at once with
        // saved false, while no reply at all runs into the time limit. The callback writes to
        // these locals, so the wait has to come before they go out of scope.
        ObjectStore::shared().saveFile(file, [&](bool ok, const StoreError&) {
            saved = ok;
            finished = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, TestServer::waitMs));
        EXPECT_TRUE(saved);
        child.set(Key::profilePic, file);
        server.save(child);
    }
    return child;
}

Record ParentWorkspace::signUpParent(const QString& fullName)
{
    parent = server.signUp(parentEmail, password,
                           {{Key::fullName, fullName}, {Key::role, Role::Parent}});
    return parent;
}

void ParentWorkspace::link(const Record& theParent, const Record& child)
{
    // Each call adds a record without looking for an existing link, so linking the same pair twice
    // makes two.
    server.makeRecord(Kind::Parenthood, {{Key::parent, QVariant::fromValue(theParent)},
                                         {Key::child, QVariant::fromValue(child)}});
}

QList<Record> ParentWorkspace::linksOf(const Record& theParent)
{
    return server.findAll(Query(Kind::Parenthood).whereEqual(Key::parent, theParent));
}

ParentHomeViewController* ParentWorkspace::openHome()
{
    home = new ParentHomeViewController;
    stack = new NavigationController(home);
    window = std::make_unique<Window>();
    window->setRootViewController(stack);
    window->show();
    // A wait that fails is recorded and the home is returned all the same, so a result that isn't
    // null doesn't mean the children have loaded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return home->myChildrenLoaded; }, TestServer::waitMs));
    return home;
}

QStringList ParentWorkspace::itemLabels() const
{
    QStringList labels;
    CollectionView* grid = home->collectionView;
    for (int item = 0; item < grid->numberOfItemsInSection(0); ++item) {
        auto* cell = dynamic_cast<ClassCollectionViewCell*>(
            grid->cellForItemAtIndexPath(IndexPath::forItem(item, 0)));
        // A cell of another type gives "?" and isn't skipped, so each label keeps the position of
        // its item.
        labels << (cell ? cell->classNameLabel()->text() : QStringLiteral("?"));
    }
    return labels;
}

TextFieldPopUp* ParentWorkspace::openAddChild()
{
    CollectionView* grid = home->collectionView;
    // "Add Child" comes after the children: with two children the grid has three items and the tap
    // goes to item 2.
    grid->tapItemAtIndexPath(IndexPath::forItem(grid->numberOfItemsInSection(0) - 1, 0));
    return home->addChildPopUp.data();
}

void ParentWorkspace::submit(TextFieldPopUp* popUp, const QString& email)
{
    TextField* field = popUp->textField();
    // Clears what an earlier attempt left, so a second e-mail replaces the first and isn't
    // appended to it.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, email);
    QTest::mouseClick(popUp->button(), Qt::LeftButton);
}

QString ParentWorkspace::waitForAnswer(TextFieldPopUp* popUp)
{
    // With the timers this fast the success mark is gone within milliseconds, and the
    // pop-up with it: while its button is disabled only the success mark removes it.
    QPointer<TextFieldPopUp> watched(popUp);
    QString answer;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (!watched || watched->successImageView() != nullptr) {
                answer = QStringLiteral("success");
            } else if (watched->errorMessageLabel() != nullptr && watched->button()->isEnabled()) {
                answer = watched->errorMessageLabel()->text();
            }
            // An empty answer means "not yet", so an error label without text keeps the wait
            // going. On a timeout the test is marked as failed and the caller gets an empty
            // string.
            return !answer.isEmpty();
        },
        TestServer::waitMs));
    return answer;
}
