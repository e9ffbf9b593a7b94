#pragma once

#include "kit/IndexPath.h"
#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"
#include "views/ListLoader.h"

#include <QList>
#include <optional>

class Button;
class ImageView;
class Label;
class QVBoxLayout;
class TableView;
class UserPictureLoader;

// One student as the teacher sees it: the name, the picture, the student's points in the
// teacher's class with the way to give or take some and to their history, and the tasks
// the student has not completed yet. A task opens its detail.
class StudentTeacherViewController : public ViewController,
                                     public TableViewDataSource,
                                     public TableViewDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("studentCell");
    static constexpr double namePointSize = 32;
    static constexpr int pictureSide = 100;

    explicit StudentTeacherViewController(QWidget* parent = nullptr);

    Record student; // input

    // The tasks of the student's own copies, by the copy's state. A copy whose task cannot
    // be read (deleted since) is left out.
    QList<Record> uncompletedTasks;
    QList<Record> completedTasks;
    bool tasksLoaded = false;
    bool loadFailed() const; // the latest load failed: one row says so and retries
    std::optional<IndexPath> selectedIndexPath;

    // The student's membership of the teacher's class, with the class, as last loaded;
    // none until found (a student on the roster without one has no points to move).
    Record classMember;
    bool hasLoadedMember = false; // the latest membership load has ended

    Label* nameLabel = nullptr;
    ImageView* profPic = nullptr;
    TableView* tableView = nullptr;
    Label* pointsLabel = nullptr;
    Button* awardButton = nullptr;         // "Give or take points": "toAwardPoints"
    Button* pointsHistoryButton = nullptr; // "Points history": "toPointsHistory"

    void viewDidLoad() override;
    // Reloads the membership each time, so an award shows its new balance on return.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    QString titleForHeaderInSection(TableView* table, int section) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;

signals:
    // The picture load ended, whether or not a picture was shown (tests wait for it).
    void pictureLoadFinished();

private:
    void buildLayout();
    void buildPointsPanel(QVBoxLayout* column);
    void loadMember();
    void showMember(const QList<Record>& memberships, bool failed);
    void loadTasks(const ListLoader::Finish& finish);
    void showTasks(const QList<Record>& copies);
    void loadPicture();

    UserPictureLoader* pictureLoader = nullptr;
    int memberGeneration = 0; // so that an earlier appearance's answer changes nothing
    ListLoader* tasksLoader = nullptr;
};
