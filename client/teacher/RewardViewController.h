#pragma once

#include "kit/IndexPath.h"
#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"
#include "views/ListLoader.h"

#include <QList>
#include <optional>

class Label;
class TableView;

// One reward: its price and description, the students who have claimed it and those who
// work towards it with their points in the class. From here the teacher opens a student
// or deletes the reward.
class RewardViewController : public ViewController,
                             public TableViewDataSource,
                             public TableViewDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("studentCell");
    static inline const QString unknownUserText = QStringLiteral("Unknown user");
    static constexpr int deleteAlertTag = 1;

    // A student who wants the reward, with the points of the student's membership.
    struct WantingStudent
    {
        Record user; // not loaded when the account could not be loaded
        qint64 pointsEarned = 0;
    };

    explicit RewardViewController(QWidget* parent = nullptr);

    Record reward;  // input from the reward list
    Record myClass; // input from the reward list
    QList<Record> earnedStudents;
    QList<WantingStudent> wantsStudents;
    bool hasLoadedStudents = false;
    bool loadFailed() const; // a load of the latest try failed: one row says so and retries
    std::optional<IndexPath> selectedIndexPath;

    Label* pointsLabel = nullptr;
    Label* descriptionLabel = nullptr;
    TableView* tableView = nullptr;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void deleteReward();

    int numberOfSectionsInTableView(TableView* table) override;
    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    QString titleForHeaderInSection(TableView* table, int section) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;

private:
    void buildLayout();
    void showRewardFields();
    // Both lists side by side: whichever ends second shows them; the first to fail shows
    // the retry row at once.
    void loadStudents(const ListLoader::Finish& finish);
    void confirmedDelete();
    Record userAt(const IndexPath& path) const;
    static bool isKnown(const Record& user);

    Record selectedStudent;
    ListLoader* studentsLoader = nullptr;
};
