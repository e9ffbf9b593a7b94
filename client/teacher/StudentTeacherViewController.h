#pragma once

#include "kit/IndexPath.h"
#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"

#include <QList>
#include <optional>

class ImageView;
class Label;
class TableView;
class UserPictureLoader;

// One student as the teacher sees it: the name, the picture and the tasks the student
// has not completed yet, from every class the student is in. A task opens its detail.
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
    bool loadFailed = false; // the latest load failed: one row says so and retries
    std::optional<IndexPath> selectedIndexPath;

    Label* nameLabel = nullptr;
    ImageView* profPic = nullptr;
    TableView* tableView = nullptr;

    void viewDidLoad() override;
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
    void loadTasks();
    void showTasks(const QList<Record>& copies);
    void loadPicture();

    UserPictureLoader* pictureLoader = nullptr;
};
