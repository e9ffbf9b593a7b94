/*
 * Runs the student's home: the profile picture on a card that flips, the name, a progress line per
 * chosen reward, and a grid of classes that ends in a "Join Class" cell. Classes come through a
 * list loader, while points and rewards come from a separate query on the memberships; the two may
 * answer in either order, and the grid combines them by class. Store answers arrive later through
 * callbacks, which use guarded pointers and a generation number so that late ones do no harm.
 * Tapping a class or a button performs a segue, and prepareForSegue hands the next screen its
 * records.
 */
#include "student/StudentHomeViewController.h"

#include "kit/AlertView.h"
#include "kit/Animation.h"
#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/CollectionView.h"
#include "kit/Fonts.h"
#include "kit/ImagePicker.h"
#include "kit/ImageView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/NavigationItem.h"
#include "kit/Palette.h"
#include "kit/StoryboardSegue.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "student/ClassJoin.h"
#include "student/SingleClassTaskViewController.h"
#include "student/StudentRewardViewController.h"
#include "student/StudentTasksViewController.h"
#include "views/ChangeWatch.h"
#include "views/ClassCollectionViewCell.h"
#include "views/Common.h"
#include "views/FailureAlert.h"
#include "views/StoreRecheck.h"
#include "views/TextFieldPopUp.h"
#include "views/UserPictureLoader.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QHash>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

// The alerts here pass "No" as the cancel button and a single other title, "Yes", which answers as
// index 1.
constexpr int yesIndex = 1;
constexpr int pictureSide = 120;
constexpr int margin = 20;

const QString noRewardText = QStringLiteral("No reward to work towards.");
const QString pointsNotLoadedText = QStringLiteral("Your points could not be loaded.");

QPixmap backOfCard()
{
    return Images::named("changeProfPic.png");
}

// A picked photo can be several megabytes; the stored picture never needs more than a
// profile's worth of pixels. Smaller pictures are stored as they are.
QImage scaledForStore(const QImage& picked)
{
    // The longer side is brought down to the limit and the other follows in proportion: a picture
    // twice the limit wide and exactly the limit high ends at the limit wide and half of it high.
    // One side over the limit is enough to cause scaling.
    const int side = StudentHomeViewController::storedPictureSide;
    if (picked.width() <= side && picked.height() <= side) {
        return picked;
    }
    return picked.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    // The buffer writes straight into bytes, so the encoded picture is there to return without a
    // temporary file.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString joinMessage(ClassJoin::Outcome outcome)
{
    // Joined shares the general failure text only to complete the switch: customAlertView handles
    // a successful join before it asks for a message. Unsettled has its own wording because the
    // join may have been stored even though no clear answer came.
    switch (outcome) {
    case ClassJoin::Outcome::NoSuchClass:
        return QStringLiteral("Enter a valid class code.");
    case ClassJoin::Outcome::AlreadyMember:
        return QStringLiteral("You're already in that class!");
    case ClassJoin::Outcome::Unreachable:
        return QStringLiteral("The school's server did not answer. Try again.");
    case ClassJoin::Outcome::Unsettled:
        return FailureAlert::unknownOutcome(QStringLiteral("you joined the class"));
    case ClassJoin::Outcome::Failed:
    case ClassJoin::Outcome::Joined:
        break;
    }
    return QStringLiteral("Joining failed. Try again.");
}

Button* makeWorkspaceButton(const QString& title, QWidget* parent)
{
    auto* button = new Button(Button::Type::Custom, parent);
    button->setTitle(title);
    button->setTitleColor(Palette::white());
    // White at half opacity marks a disabled button; viewDidLoad uses that state while the session
    // is unconfirmed.
    button->setTitleColor(Palette::rgb(255, 255, 255, 0.5), Button::State::Disabled);
    button->setTitleFont(Fonts::named("Avenir-Heavy", 18));
    Layer::of(button)->setBackgroundColor(Palette::navigationBar());
    Layer::of(button)->setCornerRadius(6);
    return button;
}

} // namespace

StudentHomeViewController::StudentHomeViewController(QWidget* parent)
    : ViewController(parent), pictureLoader(new UserPictureLoader(this))
{}

void StudentHomeViewController::viewDidLoad()
{
    // A class renamed, joined or left, here or on another phone, shows as it happens.
    classesLoader = new ListLoader(
        this, {Kind::Class, Kind::User, Kind::ClassMember},
        [this](const ListLoader::Finish& finish) { loadClasses(finish); },
        [this] { collectionView->reloadData(); });
    // The loader above is created but not started: its callbacks redraw collectionView, which does
    // not exist until buildViews has run. The load therefore begins further down, after the views
    // and the button states are in place.
    Layer::of(this)->setBackgroundColor(Palette::white());
    buildViews();
    // Both lists are the session user's: they wait for the store to confirm the session.
    const bool confirmed = !ObjectStore::shared().sessionUser().isNull();
    myTasksButton->setEnabled(confirmed);
    rewardsButton->setEnabled(confirmed);
    classesLoader->load();
    // A changed membership or reward refreshes the progress line even while the home stays on
    // screen. The first fill comes from viewWillAppear, so nothing is asked for here.
    new ChangeWatch(this, {Kind::ClassMember, Kind::Reward}, [this] { showRewardLine(); });
    // Off until the picture's state is known; loadAndDisplayProfilePic turns it on when there is a
    // picture to flip or when one can be added.
    flipProfilePicButton->setEnabled(false);
    Common::setUpNavBar(this);
    buildSettingsButton();
    loadAndDisplayProfilePic();
    showName();
}

void StudentHomeViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    showRewardLine();
}

void StudentHomeViewController::buildViews()
{
    // In layouts, so that the home fills whatever window it is shown in: the name takes
    // the width beside the picture and as many lines as it needs, and the classes the rest.
    auto* pictureCard = new QWidget(this);
    pictureCard->setFixedSize(pictureSide, pictureSide);
    profilePicImageView = new ImageView(pictureCard);
    profilePicImageView->setGeometry(0, 0, pictureSide, pictureSide);
    profilePicImageView->setContentMode(ImageView::ContentMode::AspectFill);
    // Half of the side, 120 / 2 = 60, rounds the square into a circle. The mask on the next line
    // is what cuts the picture itself to that shape.
    Layer::of(profilePicImageView)->setCornerRadius(pictureSide / 2.0);
    Layer::of(profilePicImageView)->setMasksToBounds(true);

    // Has the same parent and rectangle as the image view and is created after it, so it lies on
    // top and takes the clicks for the whole card.
    flipProfilePicButton = new Button(Button::Type::Custom, pictureCard);
    flipProfilePicButton->setGeometry(0, 0, pictureSide, pictureSide);
    flipProfilePicButton->setAccessibleName(QStringLiteral("Profile picture"));
    connect(flipProfilePicButton, &Button::clicked, this,
            &StudentHomeViewController::profilePicPressed);

    // A long name wraps between words, in a smaller face when a word would not fit.
    nameLabel = new Label(this);
    nameLabel->setNumberOfLines(0);
    nameLabel->setAdjustsFontSizeToFitWidth(true);
    // As high as the picture, so a short name does not make the row lower than the card, while a
    // long one can still make it taller.
    nameLabel->setMinimumHeight(pictureSide);
    nameLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    progressDescription = new Label(this);
    progressDescription->setTextFont(Fonts::named("Avenir Book", 16));
    progressDescription->setTextAlignment(Qt::AlignCenter);
    progressDescription->setNumberOfLines(0);
    progressDescription->setMinimumHeight(44);

    myTasksButton = makeWorkspaceButton(QStringLiteral("My Tasks"), this);
    myTasksButton->setFixedHeight(48);
    connect(myTasksButton, &Button::clicked, this, &StudentHomeViewController::myTasksPressed);
    rewardsButton = makeWorkspaceButton(QStringLiteral("Rewards"), this);
    rewardsButton->setFixedHeight(48);
    connect(rewardsButton, &Button::clicked, this, &StudentHomeViewController::myRewardsPressed);

    collectionView = new CollectionView(this);
    collectionView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new ClassCollectionViewCell(identifier);
    });
    collectionView->setItemSize(QSize(105, 118));
    collectionView->setSpacing(15, 15);
    collectionView->setSectionInset(QMargins(15, 10, 15, 10));
    collectionView->setDataSource(this);
    collectionView->setDelegate(this);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(margin);
    nameRow->addWidget(pictureCard, 0, Qt::AlignTop);
    nameRow->addWidget(nameLabel, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(margin);
    buttonRow->addWidget(myTasksButton);
    buttonRow->addWidget(rewardsButton);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(margin, margin, margin, 0);
    top->setSpacing(12);
    top->addLayout(nameRow);
    top->addWidget(progressDescription);
    top->addLayout(buttonRow);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addLayout(top);
    // Stretch 1 against the 0 of the upper part gives the grid the height that is left over when
    // the window grows.
    column->addWidget(collectionView, 1);
    collectionView->reloadData();
}

void StudentHomeViewController::buildSettingsButton()
{
    settingsButton = new Button(Button::Type::Custom);
    settingsButton->setFixedSize(30, 30);
    settingsButton->setBackgroundImage(Images::named("settings.png"));
    settingsButton->setAccessibleName(QStringLiteral("Settings"));
    connect(settingsButton, &Button::clicked, this, &StudentHomeViewController::goToSettings);
    navigationItem()->setRightBarButtonItem(new BarButtonItem(settingsButton));
}

void StudentHomeViewController::showName()
{
    const Record user = ObjectStore::shared().sessionUser();
    // Before the store confirms the session there is no user record, so the name comes from
    // keptUser and the home is not left without one.
    const QString fullName = user ? user.text(Key::fullName) : keptUser.fullName;
    const QString firstName = Common::getFirstNameFromFullName(fullName);
    setTitle(firstName);
    nameLabel->setTextFont(Fonts::named("Avenir-Book", 32));
    // The heavy face covers the first characters of the full name, as many as the first name has:
    // with "Ada" as the first name the run starts at 0 and is 3 long. This relies on the full name
    // beginning with the first name.
    nameLabel->setAttributedText(fullName,
                                 {TextRun{0, static_cast<int>(firstName.size()),
                                          Fonts::named("Avenir-Heavy", 32), std::nullopt}});
}

bool StudentHomeViewController::loadFailed() const
{
    // A loader that has not been created yet counts as not failed, so the grid's data source
    // methods can ask at any time.
    return classesLoader && classesLoader->isFailed();
}

void StudentHomeViewController::loadClasses(const ListLoader::Finish& finish)
{
    const Record user = ObjectStore::shared().sessionUser();
    if (!user) {
        // Nothing can be asked before the store confirms the session.
        finish(StoreError(QStringLiteral("invalid_session"), QStringLiteral("Not signed in.")), {});
        return;
    }
    QPointer<StudentHomeViewController> screen(this);
    ObjectStore::shared().findAll(user.relation(Key::classes).relationQuery(),
                                  [screen, finish](QList<Record> classes, StoreError error) {
                                      // The list is changed inside the function given to finish,
                                      // not here, so the loader decides when the new classes take
                                      // effect. Classes joined on this screen are merged in
                                      // because the answer may have been put together before the
                                      // join was stored; the contains check keeps one that is
                                      // already listed from showing twice.
                                      finish(error, [screen, classes]() mutable {
                                          // A class joined before the list came stays on it.
                                          for (const Record& joined :
                                               std::as_const(screen->classesJoinedHere)) {
                                              if (!classes.contains(joined)) {
                                                  classes.append(joined);
                                              }
                                          }
                                          screen->myClasses = classes;
                                          screen->classesLoaded = true;
                                      });
                                  });
}

void StudentHomeViewController::showRewardLine()
{
    // The points and the chosen rewards live on the memberships, one per class: read again
    // at every appearance, so that a choice made on a class's screens shows here too.
    const int generation = ++rewardLineGeneration;
    const Record user = ObjectStore::shared().sessionUser();
    if (!user) {
        progressDescription->setText(pointsNotLoadedText);
        return;
    }
    Query mine(Kind::ClassMember);
    mine.whereEqual(Key::theStudent, user);
    QPointer<StudentHomeViewController> screen(this);
    ObjectStore::shared().findAll(mine,
                                  [screen, generation](QList<Record> found, StoreError error) {
                                      // Only the latest appearance's answer is shown.
                                      if (!screen || generation != screen->rewardLineGeneration) {
                                          return;
                                      }
                                      if (error) {
                                          screen->membershipsLoaded = false;
                                          // With the reward cleared, prepareForSegue has none to
                                          // hand to the rewards screen while the memberships are
                                          // unknown.
                                          screen->desiredReward = Record();
                                          screen->progressDescription->setText(pointsNotLoadedText);
                                          screen->collectionView->reloadData();
                                          return;
                                      }
                                      screen->showMemberships(found);
                                  });
}

void StudentHomeViewController::showMemberships(const QList<Record>& found)
{
    // Rebuilt from nothing, so a class the student has left loses its points. A membership without
    // a class is not entered, and where two name the same class the first one found is kept.
    memberships.clear();
    for (const Record& membership : found) {
        const Record theClass = membership.reference(Key::theClass);
        if (!theClass.isNull() && !memberships.contains(theClass)) {
            memberships.insert(theClass, membership);
        }
    }
    membershipsLoaded = true;
    collectionView->reloadData(); // each class's points
    // One line per class with a reward chosen, in the order of the classes shown. Each
    // reward is read again, side by side, so that one deleted since it was chosen shows as
    // none.
    QList<Record> ordered;
    // Follows the grid's order first, then adds what is left. With Math and Art in the grid and
    // memberships found for Art, Music and Math, the order becomes Math, Art, Music. If the
    // classes have not loaded yet, the order of the answer is used.
    for (const Record& theClass : std::as_const(myClasses)) {
        if (memberships.contains(theClass)) {
            ordered.append(memberships.value(theClass));
        }
    }
    for (const Record& membership : found) {
        if (!ordered.contains(membership)) {
            ordered.append(membership);
        }
    }
    // Memberships without a chosen reward go before the counters below are sized, so each
    // remaining entry stands for exactly one reload and one possible line.
    ordered.erase(std::remove_if(ordered.begin(), ordered.end(),
                                 [](const Record& membership) {
                                     return membership.reference(Key::desiredReward).isNull();
                                 }),
                  ordered.end());
    const int generation = rewardLineGeneration;
    // Shared between the callbacks, which run after this function has returned. Slot i of rewards
    // belongs to entry i of ordered, and waiting holds the number of answers still to come.
    const auto rewards = std::make_shared<QList<Record>>(ordered.size());
    const auto waiting = std::make_shared<qsizetype>(ordered.size());
    QPointer<StudentHomeViewController> screen(this);
    const auto finish = [screen, generation, ordered, rewards] {
        // The generation is checked again because a newer call to showRewardLine may have begun
        // while the rewards were being reloaded.
        if (!screen || generation != screen->rewardLineGeneration) {
            return;
        }
        QStringList lines;
        screen->desiredReward = Record();
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            const Record& reward = rewards->at(i);
            // A reward that came back as none gets no line, and the remaining lines keep their
            // order.
            if (reward.isNull()) {
                continue;
            }
            // The first reward that still exists, in the order of the lines, becomes the one
            // passed on to the rewards screen.
            if (screen->desiredReward.isNull()) {
                screen->desiredReward = reward;
            }
            // With 30 points held and 50 required for "Movie", the line reads "30/50 points earned
            // towards Movie!". The title is filled in last, so a percent sign and digit inside a
            // title are not taken for a placeholder.
            lines << QStringLiteral("%1/%2 points earned towards %3!")
                         .arg(ordered.at(i).integer(Key::pointsEarned))
                         .arg(reward.integer(Key::pointsRequired))
                         .arg(reward.text(Key::title));
        }
        screen->progressDescription->setText(lines.isEmpty() ? noRewardText
                                                             : lines.join(QLatin1Char('\n')));
    };
    // With nothing to reload no callback would ever call finish, so it is called directly and
    // shows that there is no reward.
    if (ordered.isEmpty()) {
        finish();
        return;
    }
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        ObjectStore::shared().reloadRecord(
            ordered.at(i).reference(Key::desiredReward),
            [rewards, waiting, finish, i](Record reward, StoreError) {
                (*rewards)[i] = reward;
                if (--*waiting == 0) {
                    finish();
                }
            });
    }
}

QString StudentHomeViewController::pointsText(qint64 points)
{
    // Only exactly 1 takes the singular; 0 reads "0 points".
    return points == 1 ? QStringLiteral("1 point") : QStringLiteral("%1 points").arg(points);
}

QPixmap StudentHomeViewController::getImageForClass(const Record& theClass)
{
    static const QHash<QString, QString> images = {
        {ClassType::Art, QStringLiteral("art.png")},
        {ClassType::English, QStringLiteral("english.png")},
        {ClassType::History, QStringLiteral("history.png")},
        {ClassType::Language, QStringLiteral("language.png")},
        {ClassType::Math, QStringLiteral("math.png")},
        {ClassType::Science, QStringLiteral("science.png")},
    };
    // A class type that is missing from the table, or empty, gets the general picture.
    return Images::named(images.value(theClass.text(Key::classType), QStringLiteral("other.png")));
}

int StudentHomeViewController::numberOfItemsInSection(CollectionView*, int)
{
    // The failure item comes before "Join Class", which works all the same.
    return classesLoaded ? static_cast<int>(myClasses.size()) + 1 : loadFailed() ? 2 : 1;
}

CollectionViewCell* StudentHomeViewController::cellForItemAtIndexPath(CollectionView* grid,
                                                                      const IndexPath& path)
{
    auto* cell = static_cast<ClassCollectionViewCell*>(
        grid->dequeueReusableCellWithReuseIdentifier(cellIdentifier, path));
    Layer::of(cell)->setBackgroundColor(Palette::white());
    // Classes are counted only once the list has loaded. One joined earlier is already in
    // myClasses but does not show until then, which keeps this in step with the number of items
    // reported.
    const int classCount = classesLoaded ? static_cast<int>(myClasses.size()) : 0;
    if (!classesLoaded && loadFailed() && path.item() == 0) {
        cell->setUpMessageCell(FailureAlert::retryRowText);
    } else if (path.item() < classCount) {
        const Record& theClass = myClasses.at(path.item());
        cell->setUpCellWithLabelText(theClass.text(Key::name), getImageForClass(theClass),
                                     Palette::black(), false);
        // The points held in the class, whether or not a reward is chosen there.
        if (memberships.contains(theClass)) {
            cell->setDetailText(pointsText(memberships.value(theClass).integer(Key::pointsEarned)));
        }
    } else {
        cell->setUpCellWithLabelText(QStringLiteral("Join Class"), Images::named("addClass.png"),
                                     Palette::accent(), false);
    }
    return cell;
}

void StudentHomeViewController::didSelectItemAtIndexPath(CollectionView*, const IndexPath& path)
{
    if (!classesLoaded && classesLoader->retryTapped()) {
        return;
    }
    // An index at or past the classes belongs to the join cell. With no list loaded the count is
    // 0, so a tap that gets this far opens the pop-up and never reads myClasses.
    const int classCount = classesLoaded ? static_cast<int>(myClasses.size()) : 0;
    if (path.item() >= classCount) {
        joinClassPressed();
        return;
    }
    // Stored before the segue starts, because prepareForSegue reads it to fill the task board.
    selectedClass = myClasses.at(path.item());
    performSegue("toClassTasks", this);
}

void StudentHomeViewController::loadAndDisplayProfilePic()
{
    const Record user = ObjectStore::shared().sessionUser();
    if (!user) {
        // Unknown until the store answers: neither the picture nor an offer to add one.
        profilePicImageView->setImage(Images::named("noProfPic.png"));
        return;
    }
    // No picture is a known state, unlike a missing user: the card offers to add one and its
    // button works. With hasProfPic false there is no back to turn to, so a tap goes straight to
    // the question.
    if (!UserPictureLoader::hasPicture(user)) {
        isDisplayingProfPic = false;
        hasProfPic = false;
        flipProfilePicButton->setEnabled(true);
        profilePicImage = Images::named("addProfPic.png");
        profilePicImageView->setImage(profilePicImage);
        return;
    }
    // A failed load leaves the card empty and its button off.
    pictureLoader->load(
        user,
        [this](const QPixmap& picture) {
            isDisplayingProfPic = true;
            hasProfPic = true;
            flipProfilePicButton->setEnabled(true);
            profilePicImage = picture;
            profilePicImageView->setImage(profilePicImage);
        },
        [] {});
}

void StudentHomeViewController::profilePicPressed()
{
    // The first tap on a shown picture only turns the card to its back. The next tap finds
    // isDisplayingProfPic false and asks whether to change the picture.
    if (isDisplayingProfPic && hasProfPic) {
        isDisplayingProfPic = false;
        flipCard();
        return;
    }
    auto* alert = new AlertView(QStringLiteral("Change profile picture?"), QString(), this,
                                QStringLiteral("No"), {QStringLiteral("Yes")});
    alert->setTag(pictureAlertTag);
    alert->show();
}

void StudentHomeViewController::showProfPic()
{
    // Turns the card back to the picture. Without a picture the card was never turned, so nothing
    // needs to move. Callers set isDisplayingProfPic first, as it decides which side the flip
    // lands on.
    if (hasProfPic) {
        flipCard();
    }
}

QPixmap StudentHomeViewController::currentSide() const
{
    // The back shows only when there is a picture and it is turned away. Otherwise the front is
    // shown, which may also be the image that offers to add a picture.
    return !isDisplayingProfPic && hasProfPic ? backOfCard() : profilePicImage;
}

void StudentHomeViewController::flipCard()
{
    flipProfilePicButton->setEnabled(false);
    QPointer<StudentHomeViewController> screen(this);
    // The side is read from the card's state when it shows, so a picture that could not
    // be stored while the card turns is not what it lands on. The button returns only once
    // the card lies flat again: a second flip begun halfway would take the narrowed card
    // for its full size.
    Animation::flipFromRight(
        profilePicImageView, flipSeconds,
        [screen] {
            if (screen) {
                screen->profilePicImageView->setImage(screen->currentSide());
            }
        },
        [screen] {
            // Sets the side a second time: if storing failed after the first callback had already
            // chosen an image, the state has changed since, and the card must end on the restored
            // one.
            if (screen) {
                screen->profilePicImageView->setImage(screen->currentSide());
                screen->flipProfilePicButton->setEnabled(true);
            }
        });
}

void StudentHomeViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    if (alertView->tag() == pictureAlertTag) {
        // Set for both answers. After "No" the card turns back at once; after "Yes" it stays as it
        // is while the picker is open, and the flip that follows the choice or a cancel lands on
        // the front.
        isDisplayingProfPic = true;
        if (buttonIndex != yesIndex) {
            showProfPic();
            return;
        }
        auto* picker = new ImagePicker;
        picker->setAllowsEditing(true);
        picker->setDelegate(this);
        picker->presentOver(this, true);
    } else if (alertView->tag() == logOutAlertTag && buttonIndex == yesIndex) {
        ObjectStore::shared().logOutUser();
        performSegue("toLogIn", this);
    }
}

void StudentHomeViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    ImagePicker* picker, const ImagePickerInfo& info)
{
    // Kept before the fields are overwritten, so that pictureNotStored can bring back exactly what
    // was shown if the upload or the account's save fails.
    const QPixmap previousImage = profilePicImage;
    const bool previouslyHadPic = hasProfPic;
    hasProfPic = true;
    // The picture as edited in the picker is preferred; the original is used when there is no
    // edited one.
    const QImage picked =
        scaledForStore(info.editedImage.isNull() ? info.originalImage : info.editedImage);
    picker->dismiss(false);
    profilePicImage = QPixmap::fromImage(picked);
    storeProfilePic(picked, previousImage, previouslyHadPic);
    // The new picture is shown without waiting for the store. The image and the flags have to be
    // set before this, because the flip reads them when it changes sides.
    flipCard();
}

void StudentHomeViewController::imagePickerControllerDidCancel(ImagePicker* picker)
{
    isDisplayingProfPic = true;
    showProfPic();
    picker->dismiss(true);
}

void StudentHomeViewController::storeProfilePic(const QImage& picked, const QPixmap& previousImage,
                                                bool previouslyHadPic)
{
    const StoredFile file(FileName::profilePic, pngBytes(picked));
    QPointer<StudentHomeViewController> screen(this);
    // One handler for both steps, the upload and the account's save, so either failure restores
    // the card in the same way. It does nothing if the screen has gone.
    const auto failed = [screen, previousImage, previouslyHadPic](const StoreError& error) {
        if (screen) {
            screen->pictureNotStored(previousImage, previouslyHadPic, error);
        }
    };
    ObjectStore::shared().saveFile(file, [screen, file, failed](bool stored, StoreError error) {
        // Only a stored file may be named by the account: a failed upload leaves the
        // account's picture as it was.
        if (!stored) {
            failed(error);
            return;
        }
        Record user = ObjectStore::shared().sessionUser();
        // Read before the new file is set, as it is needed to undo the change if the save fails. A
        // null file means the account had no picture.
        const StoredFile previousFile = user.file(Key::profilePic);
        user.set(Key::profilePic, file);
        ObjectStore::shared().saveRecord(
            user, [screen, user, previousFile, failed](bool saved, StoreError saveError) mutable {
                if (!saved) {
                    // Not left waiting for the account's next save either.
                    if (previousFile.isNull()) {
                        user.setNull(Key::profilePic);
                    } else {
                        user.set(Key::profilePic, previousFile);
                    }
                    failed(saveError);
                    return;
                }
                if (screen) {
                    emit screen->profilePicSaveFinished(true);
                }
            });
    });
}

void StudentHomeViewController::pictureNotStored(const QPixmap& previousImage,
                                                 bool previouslyHadPic, const StoreError& error)
{
    // The card goes back to what the store holds, so it never shows an unsaved picture.
    profilePicImage = previousImage;
    hasProfPic = previouslyHadPic;
    isDisplayingProfPic = true;
    // The button is off for as long as the card turns, so its state tells whether a flip is
    // running. Changing the image in the middle of one is not needed, since flipCard reads the
    // restored state at its end.
    if (flipProfilePicButton->isEnabled()) { // a card still turning lands on it by itself
        profilePicImageView->setImage(currentSide());
    }
    AlertView::showOk(
        FailureAlert::writeFailureTitle(QStringLiteral("Your picture could not be saved."), error),
        FailureAlert::writeFailureText(error, QStringLiteral("your picture was saved")));
    emit profilePicSaveFinished(false);
}

void StudentHomeViewController::goToSettings()
{
    // The settings button leads directly to the question about logging out. The answer arrives in
    // alertViewClickedButtonAtIndex, which tells this alert from the picture one by its tag.
    auto* alert = new AlertView(QStringLiteral("Log out"),
                                QStringLiteral("Are you sure you want to log out?"), this,
                                QStringLiteral("No"), {QStringLiteral("Yes")});
    alert->setTag(logOutAlertTag);
    alert->setCancelIsDefault(true); // Return keeps the session
    alert->show();
}

void StudentHomeViewController::logOutPressed()
{
    auto& store = ObjectStore::shared();
    // The store is asked to log out only when it holds a session user; the log-in screen is shown
    // in either case.
    if (store.sessionUser()) {
        store.logOutUser();
    }
    performSegue("toLogIn", this);
}

void StudentHomeViewController::myTasksPressed()
{
    performSegue("toTasks", this);
}

void StudentHomeViewController::myRewardsPressed()
{
    performSegue("toRewards", this);
}

void StudentHomeViewController::joinClassPressed()
{
    auto* popUp =
        new TextFieldPopUp(QStringLiteral("Enter a class code"), this, {QStringLiteral("Join")});
    popUp->showInView(view());
    joinPopUp = popUp;
}

void StudentHomeViewController::customAlertView(TextFieldPopUp* alertView, qint64,
                                                const QString& text)
{
    // The flag is set from here until the answer comes, and it belongs to the screen rather than
    // the pop-up, so closing the pop-up and opening another does not start a second join.
    if (joining) {
        return; // one join at a time from this screen
    }
    joining = true;
    // The pop-up can be closed before the answer comes, so it is guarded separately from the
    // screen. A class that was joined is still added to the grid when the pop-up is gone.
    QPointer<TextFieldPopUp> popUp(alertView);
    popUp->disableButton();
    QPointer<StudentHomeViewController> screen(this);
    ClassJoin::start(text, ObjectStore::shared().sessionUser(),
                     [screen, popUp](ClassJoin::Outcome outcome, const Record& theClass) {
                         if (!screen) {
                             return;
                         }
                         // Cleared before the outcome is looked at, so that every result, success
                         // or failure, lets the student enter another code.
                         screen->joining = false;
                         if (outcome == ClassJoin::Outcome::Joined) {
                             screen->appendJoinedClass(theClass);
                             if (popUp) {
                                 popUp->displaySuccessAndDisappear();
                             }
                             return;
                         }
                         if (popUp) {
                             // The pop-up stays open with its button on again, so the code can be
                             // corrected or sent once more without starting over.
                             popUp->displayErrorMessage(joinMessage(outcome));
                             popUp->enableButton();
                         }
                         if (outcome == ClassJoin::Outcome::Unsettled) {
                             // Joined or not, the home shows it once the store answers; the
                             // same code again finds the membership if the join was stored.
                             StoreRecheck::whenAnswering(screen, [screen] {
                                 if (screen) {
                                     screen->classesLoader->reload();
                                 }
                             });
                         }
                     });
}

void StudentHomeViewController::appendJoinedClass(const Record& theClass)
{
    // Remembered apart from myClasses, because loadClasses replaces that list with the store's
    // answer and merges these back in. The check below covers a reload that has already brought
    // the class.
    classesJoinedHere.append(theClass);
    if (!myClasses.contains(theClass)) {
        myClasses.append(theClass);
    }
    collectionView->reloadData();
}

void StudentHomeViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    ViewController::prepareForSegue(segue, sender);
    // The destination's type, not the segue's name, decides what is handed over. A destination of
    // none of these types, such as the log-in screen, gets nothing from here.
    if (auto* rewards = segue.destinationAs<StudentRewardViewController>()) {
        // Without a known reward the rewards screen keeps the value it was created with.
        if (desiredReward) {
            rewards->desiredReward = desiredReward;
        }
        return;
    }
    const Record user = ObjectStore::shared().sessionUser();
    if (auto* board = segue.destinationAs<SingleClassTaskViewController>()) {
        board->student = user;
        board->classToShow = selectedClass;
    } else if (auto* tasks = segue.destinationAs<StudentTasksViewController>()) {
        tasks->student = user;
    }
}
