#pragma once

#include "kit/AlertViewDelegate.h"
#include "kit/CollectionViewDataSource.h"
#include "kit/CollectionViewDelegate.h"
#include "kit/IndexPath.h"
#include "kit/ViewController.h"
#include "model/Record.h"
#include "model/SessionProfile.h"
#include "views/ListLoader.h"
#include "views/TextFieldPopUpDelegate.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class Button;
class CollectionView;
class Label;
class TextFieldPopUp;

// The parent's home and the root of the parent's stack: the parent's name, "My Tasks" for
// the parent's own copies of the tasks set for parents, the linked children in a grid
// ending in "Add Child", and log-out. A child opens that child's task list; "Add Child"
// links another child by e-mail once the child has named this parent.
class ParentHomeViewController : public ViewController,
                                 public CollectionViewDataSource,
                                 public CollectionViewDelegate,
                                 public TextFieldPopUpDelegate,
                                 public AlertViewDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("childCell");
    static inline const QString addChildText = QStringLiteral("Add Child");
    // Whether no account has that e-mail or its owner has not named this parent, the answer
    // is the same, so that it tells nothing about other people's accounts.
    static inline const QString notNamedText =
        QStringLiteral("Your child hasn't named you yet, or the e-mail has a typo.");
    static inline const QString notStoredText =
        QStringLiteral("The link to your child was not stored. Try again.");
    static inline const QString alreadyLinkedText = QStringLiteral("That child is already linked!");
    static constexpr int logOutAlertTag = 1;
    static constexpr double namePointSize = 32;

    explicit ParentHomeViewController(QWidget* parent = nullptr);

    // Each child once, in the order of the parent's links; a child whose account cannot be
    // read is left out.
    QList<Record> myChildren;
    // Whom the home is for while the store has not confirmed the kept session (no session
    // user yet): it shows the name and says what could not be loaded, and loads nothing.
    SessionProfile keptUser;
    bool myChildrenLoaded = false;
    bool loadFailed() const; // the latest load failed: one item says so and retries
    std::optional<IndexPath> selectedClassIndexPath; // the child item last tapped

    Label* parentNameLabel = nullptr;
    Button* myTasksButton = nullptr; // "toTasks" with no child: the parent's own copies
    CollectionView* collectionView = nullptr;
    Button* settingsButton = nullptr;
    QPointer<TextFieldPopUp> addChildPopUp; // while it is open

    void viewDidLoad() override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void myTasksPressed();
    void goToSettings();
    void logOutPressed();
    void logoutPressed();

    int numberOfItemsInSection(CollectionView* grid, int section) override;
    CollectionViewCell* cellForItemAtIndexPath(CollectionView* grid,
                                               const IndexPath& path) override;
    void didSelectItemAtIndexPath(CollectionView* grid, const IndexPath& path) override;

    void customAlertView(TextFieldPopUp* alertView, qint64 buttonIndex,
                         const QString& text) override;
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

private:
    void buildLayout();
    void buildSettingsButton();
    void loadChildren(const ListLoader::Finish& finish);
    void showChildren(const QList<Record>& links);
    void openAddChild();
    void addChild(const QPointer<TextFieldPopUp>& popUp, const QString& email);
    void linkChild(const QPointer<TextFieldPopUp>& popUp, const Record& child);
    // Reads the linked child again and adds it to the grid, then runs `then` either way.
    void showNewChild(const Record& child, std::function<void()> then);
    static void refuse(const QPointer<TextFieldPopUp>& popUp, const QString& message);

    ListLoader* childrenLoader = nullptr;
};
