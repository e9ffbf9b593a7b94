#include "parent/ParentHomeViewController.h"

#include "kit/AlertView.h"
#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/CollectionView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/NavigationItem.h"
#include "kit/Palette.h"
#include "kit/StoryboardSegue.h"
#include "model/ObjectStore.h"
#include "model/ParenthoodLink.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "views/ClassCollectionViewCell.h"
#include "views/Common.h"
#include "views/FailureAlert.h"
#include "views/PersonName.h"
#include "views/StoreRecheck.h"
#include "views/TextFieldPopUp.h"

#include <QVBoxLayout>

namespace {
constexpr int logOutYesIndex = 1;
} // namespace

ParentHomeViewController::ParentHomeViewController(QWidget* parent) : ViewController(parent) {}

void ParentHomeViewController::viewDidLoad()
{
    // A child linked or renamed shows as it happens.
    childrenLoader = new ListLoader(
        this, {Kind::Parenthood, Kind::User},
        [this](const ListLoader::Finish& finish) { loadChildren(finish); },
        [this] { collectionView->reloadData(); });
    myChildrenLoaded = false;
    myChildren.clear();
    buildLayout();
    const Record user = ObjectStore::shared().sessionUser();
    PersonName::show(parentNameLabel, user ? user.text(Key::fullName) : keptUser.fullName,
                     namePointSize);
    Common::setUpNavBar(this);
    buildSettingsButton();
    // The parent's own tasks wait for the store to confirm the session.
    myTasksButton->setEnabled(!user.isNull());
    collectionView->reloadData(); // "Add Child" alone until the children are known
    childrenLoader->load();
}

void ParentHomeViewController::buildLayout()
{
    Layer::of(this)->setBackgroundColor(Palette::white());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(16);

    parentNameLabel = new Label(this);
    parentNameLabel->setTextAlignment(Qt::AlignCenter);
    parentNameLabel->setAdjustsFontSizeToFitWidth(true);
    parentNameLabel->setFixedHeight(48);

    myTasksButton = new Button(QStringLiteral("My Tasks"), this);
    myTasksButton->setTitleColor(Palette::accent());
    connect(myTasksButton, &Button::clicked, this, &ParentHomeViewController::myTasksPressed);

    collectionView = new CollectionView(this);
    collectionView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new ClassCollectionViewCell(identifier);
    });
    collectionView->setItemSize({100, 100});
    collectionView->setSectionInset({20, 10, 20, 10});
    collectionView->setDataSource(this);
    collectionView->setDelegate(this);

    column->addWidget(parentNameLabel);
    column->addWidget(myTasksButton, 0, Qt::AlignHCenter);
    column->addWidget(collectionView, 1);
}

void ParentHomeViewController::buildSettingsButton()
{
    settingsButton = new Button(Button::Type::Custom);
    settingsButton->setFixedSize(30, 30);
    settingsButton->setBackgroundImage(Images::named("settings.png"));
    settingsButton->setAccessibleName(QStringLiteral("Settings"));
    connect(settingsButton, &Button::clicked, this, &ParentHomeViewController::goToSettings);
    navigationItem()->setRightBarButtonItem(new BarButtonItem(settingsButton));
}

bool ParentHomeViewController::loadFailed() const
{
    return childrenLoader && childrenLoader->isFailed();
}

void ParentHomeViewController::loadChildren(const ListLoader::Finish& finish)
{
    // The children come with the links in one round trip, however many there are.
    if (!ObjectStore::shared().sessionUser()) {
        // Nothing can be asked before the store confirms the session.
        finish(StoreError(QStringLiteral("invalid_session"), QStringLiteral("Not signed in.")), {});
        return;
    }
    Query links(Kind::Parenthood);
    links.whereEqual(Key::parent, ObjectStore::shared().sessionUser()).include(Key::child);
    QPointer<ParentHomeViewController> screen(this);
    // A failure is said, so that it never looks as if there were no children; "Add Child"
    // works all the same.
    ObjectStore::shared().findAll(links, [screen, finish](QList<Record> found, StoreError error) {
        finish(error, [screen, found] { screen->showChildren(found); });
    });
}

void ParentHomeViewController::showChildren(const QList<Record>& links)
{
    for (const Record& link : links) {
        const Record child = link.reference(Key::child);
        // A link to an account that cannot be read shows nothing rather than an empty
        // item that would open an empty task list; two links to one child show it once.
        if (!child.isNull() && child.isDataAvailable() && !myChildren.contains(child)) {
            myChildren.append(child);
        }
    }
    myChildrenLoaded = true;
    collectionView->reloadData();
}

int ParentHomeViewController::numberOfItemsInSection(CollectionView*, int)
{
    // The failure item comes before "Add Child".
    return myChildrenLoaded ? static_cast<int>(myChildren.size()) + 1 : loadFailed() ? 2 : 1;
}

CollectionViewCell* ParentHomeViewController::cellForItemAtIndexPath(CollectionView* grid,
                                                                     const IndexPath& path)
{
    auto* cell = static_cast<ClassCollectionViewCell*>(
        grid->dequeueReusableCellWithReuseIdentifier(cellIdentifier, path));
    Layer::of(cell)->setBackgroundColor(Palette::white());
    if (!myChildrenLoaded && loadFailed() && path.item() == 0) {
        cell->setUpMessageCell(FailureAlert::retryRowText);
        return cell;
    }
    if (!myChildrenLoaded || path.item() >= myChildren.size()) {
        cell->setUpCellWithLabelText(addChildText, Images::named("addClass.png"), Palette::accent(),
                                     true);
        return cell;
    }
    const Record& child = myChildren.at(path.item());
    cell->setUpCellWithLabelText(Common::getFirstNameFromFullName(child.text(Key::fullName)),
                                 QPixmap(), Palette::black(), true);
    // The cell ties the load to this set-up, so a reused item never shows another
    // child's picture.
    cell->loadPictureOfUser(child);
    return cell;
}

void ParentHomeViewController::didSelectItemAtIndexPath(CollectionView*, const IndexPath& path)
{
    if (!myChildrenLoaded && loadFailed()) {
        if (path.item() == 0) {
            childrenLoader->load();
        } else {
            openAddChild();
        }
        return;
    }
    if (!myChildrenLoaded) {
        return;
    }
    if (path.item() < myChildren.size()) {
        selectedClassIndexPath = path;
        performSegue("toTasks", this);
        return;
    }
    openAddChild();
}

void ParentHomeViewController::openAddChild()
{
    if (addChildPopUp) {
        return; // already open
    }
    addChildPopUp = new TextFieldPopUp("Enter your child's email", this, {addChildText});
    addChildPopUp->showInView(view());
}

void ParentHomeViewController::customAlertView(TextFieldPopUp* alertView, qint64,
                                               const QString& text)
{
    // Disabled until the answer, so one press asks once.
    alertView->disableButton();
    addChild(alertView, text);
}

void ParentHomeViewController::addChild(const QPointer<TextFieldPopUp>& popUp, const QString& email)
{
    // The e-mail as typed, which the store matches without regard to case; every reason for
    // not linking gets the same answer.
    QPointer<ParentHomeViewController> screen(this);
    auto& store = ObjectStore::shared();
    store.findFirst(Query::userQuery().whereEqual(Key::username, email),
                    [screen, popUp](Record child, StoreError error) {
                        if (!screen) {
                            return;
                        }
                        // A store that did not answer says nothing about the child.
                        if (error && error.code() != QStringLiteral("not_found")) {
                            refuse(popUp, FailureAlert::reason(error));
                            return;
                        }
                        if (!child) {
                            refuse(popUp, notNamedText);
                            return;
                        }
                        // Read just now: the store shows whom the child named only to
                        // the one named.
                        const QString namedParent = child.text(Key::parenthoodEmail);
                        Record parent = ObjectStore::shared().sessionUser();
                        parent.set(Key::parenthoodEmail, child.username());
                        ObjectStore::shared().saveRecord(parent);
                        if (!ParenthoodLink::namesAddress(namedParent, parent.username())) {
                            refuse(popUp, notNamedText);
                            return;
                        }
                        screen->linkChild(popUp, child);
                    });
}

void ParentHomeViewController::linkChild(const QPointer<TextFieldPopUp>& popUp, const Record& child)
{
    QPointer<ParentHomeViewController> screen(this);
    ParenthoodLink::create(ObjectStore::shared().sessionUser(), child,
                           [screen, popUp, child](ParenthoodLink::Outcome outcome) {
                               if (outcome == ParenthoodLink::Outcome::Failed) {
                                   refuse(popUp, notStoredText);
                                   return;
                               }
                               if (outcome == ParenthoodLink::Outcome::Unsettled) {
                                   // Pressed again, the link is found if it was stored.
                                   refuse(popUp, FailureAlert::unknownOutcome(
                                                     QStringLiteral("your child was linked")));
                                   if (screen) {
                                       StoreRecheck::whenAnswering(screen, [screen] {
                                           if (screen) {
                                               screen->childrenLoader->reload();
                                           }
                                       });
                                   }
                                   return;
                               }
                               // The answer comes once the child is in the grid, as the person
                               // expects to see.
                               const auto answer = [popUp, outcome] {
                                   if (outcome == ParenthoodLink::Outcome::Linked) {
                                       if (popUp) {
                                           popUp->displaySuccessAndDisappear();
                                       }
                                   } else {
                                       // Linked from another phone since this grid loaded, perhaps.
                                       refuse(popUp, alreadyLinkedText);
                                   }
                               };
                               if (!screen) {
                                   answer();
                                   return;
                               }
                               screen->showNewChild(child, answer);
                           });
}

void ParentHomeViewController::showNewChild(const Record& child, std::function<void()> then)
{
    if (myChildren.contains(child)) {
        then();
        return;
    }
    // Found by e-mail, the account showed no name; linked now, it shows it to its parent.
    // Unreadable, the child waits for the next load of the grid.
    QPointer<ParentHomeViewController> screen(this);
    ObjectStore::shared().reloadRecord(child, [screen, then](Record reloaded, StoreError error) {
        if (screen && !error && !reloaded.isNull() && !screen->myChildren.contains(reloaded)) {
            screen->myChildren.append(reloaded);
            if (screen->myChildrenLoaded) {
                screen->collectionView->reloadData();
            }
        }
        then();
    });
}

void ParentHomeViewController::refuse(const QPointer<TextFieldPopUp>& popUp, const QString& message)
{
    if (popUp) {
        popUp->displayErrorMessage(message);
        popUp->enableButton();
    }
}

void ParentHomeViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    ViewController::prepareForSegue(segue, sender);
    if (segue.identifier() != "toTasks") {
        return;
    }
    // A tapped child's tasks, or with none tapped the parent's own copies.
    Record student = ObjectStore::shared().sessionUser();
    if (selectedClassIndexPath && selectedClassIndexPath->item() < myChildren.size()) {
        student = myChildren.at(selectedClassIndexPath->item());
    }
    selectedClassIndexPath.reset();
    segue.destination()->setProperty("student", QVariant::fromValue(student));
}

void ParentHomeViewController::myTasksPressed()
{
    selectedClassIndexPath.reset(); // no child: the parent's own copies
    performSegue("toTasks", myTasksButton);
}

void ParentHomeViewController::goToSettings()
{
    auto* alert =
        new AlertView("Log out", "Are you sure you want to log out?", this, "No", {"Yes"});
    alert->setTag(logOutAlertTag);
    alert->setCancelIsDefault(true); // Return keeps the session
    alert->show();
}

void ParentHomeViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    if (alertView->tag() == logOutAlertTag && buttonIndex == logOutYesIndex) {
        ObjectStore::shared().logOutUser();
        performSegue("toLogIn", this);
    }
}

void ParentHomeViewController::logOutPressed()
{
    auto& store = ObjectStore::shared();
    if (store.sessionUser()) {
        store.logOutUser();
    }
    performSegue("toLogIn", this);
}

void ParentHomeViewController::logoutPressed()
{
    logOutPressed();
}
