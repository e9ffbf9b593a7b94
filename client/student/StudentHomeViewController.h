#pragma once

#include "kit/AlertViewDelegate.h"
#include "kit/CollectionViewDataSource.h"
#include "kit/CollectionViewDelegate.h"
#include "kit/ImagePickerDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"
#include "model/SessionProfile.h"
#include "views/ListLoader.h"
#include "views/TextFieldPopUpDelegate.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>

class Button;
class CollectionView;
class ImageView;
class Label;
class StoreError;
class TextFieldPopUp;
class UserPictureLoader;

// The student's home and the root of the student's stack: the name, the round picture
// card (picture in front, the change prompt behind), the reward line and the joined
// classes, ending in "Join Class". Acts on the session user throughout.
class StudentHomeViewController : public ViewController,
                                  public CollectionViewDataSource,
                                  public CollectionViewDelegate,
                                  public AlertViewDelegate,
                                  public ImagePickerDelegate,
                                  public TextFieldPopUpDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("classCell");
    static constexpr int pictureAlertTag = 1;
    static constexpr int logOutAlertTag = 2;
    static constexpr double flipSeconds = 0.5;
    // The longest side of a stored picture: a phone photo shrinks to a size every phone
    // loads quickly.
    static constexpr int storedPictureSide = 512;

    explicit StudentHomeViewController(QWidget* parent = nullptr);

    QList<Record> myClasses; // the user's "classes", then the classes joined here
    // Whom the home is for while the store has not confirmed the kept session (no session
    // user yet): it shows the name and says what could not be loaded, and loads nothing.
    SessionProfile keptUser;
    bool classesLoaded = false;
    bool loadFailed() const; // the latest load failed: one item says so and retries
    Record selectedClass;
    // The student's membership of each class, which holds the points and the chosen reward
    // there; read at every appearance.
    QHash<Record, Record> memberships;
    bool membershipsLoaded = false;
    // The first reward chosen in any class (handed to the rewards screen), or none.
    Record desiredReward;
    QPixmap profilePicImage;
    bool hasProfPic = false;
    bool isDisplayingProfPic = false;

    Label* nameLabel = nullptr;
    Label* progressDescription = nullptr;
    ImageView* profilePicImageView = nullptr;
    Button* flipProfilePicButton = nullptr;
    CollectionView* collectionView = nullptr;
    Button* myTasksButton = nullptr;
    Button* rewardsButton = nullptr;
    Button* settingsButton = nullptr;
    // The join pop-up while it is shown.
    QPointer<TextFieldPopUp> joinPopUp;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void goToSettings();
    void logOutPressed();
    void joinClassPressed();
    void profilePicPressed();
    void myTasksPressed();
    void myRewardsPressed();

    // The subject picture of a class, by its "classType"; "other.png" for any other.
    static QPixmap getImageForClass(const Record& theClass);

    int numberOfItemsInSection(CollectionView* grid, int section) override;
    CollectionViewCell* cellForItemAtIndexPath(CollectionView* grid,
                                               const IndexPath& path) override;
    void didSelectItemAtIndexPath(CollectionView* grid, const IndexPath& path) override;

    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePicker* picker,
                                                            const ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(ImagePicker* picker) override;

    void customAlertView(TextFieldPopUp* alertView, qint64 buttonIndex,
                         const QString& text) override;

signals:
    // The picture's store work has ended, stored or not (tests wait for it).
    void profilePicSaveFinished(bool stored);

private:
    void buildViews();
    void buildSettingsButton();
    void showName();
    void loadClasses(const ListLoader::Finish& finish);
    void showRewardLine();
    void showMemberships(const QList<Record>& found);
    static QString pointsText(qint64 points);
    void loadAndDisplayProfilePic();
    void showProfPic();
    // What the card's state says it shows: the change prompt behind a stored picture,
    // else profilePicImage.
    QPixmap currentSide() const;
    void flipCard();
    void storeProfilePic(const QImage& picked, const QPixmap& previousImage, bool previouslyHadPic);
    void pictureNotStored(const QPixmap& previousImage, bool previouslyHadPic,
                          const StoreError& error);
    void appendJoinedClass(const Record& theClass);

    UserPictureLoader* pictureLoader = nullptr;
    QList<Record> classesJoinedHere;
    int rewardLineGeneration = 0;
    ListLoader* classesLoader = nullptr;
    bool joining = false;
};
