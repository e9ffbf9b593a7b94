#pragma once

#include "kit/IndexPath.h"
#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"

#include <QList>
#include <optional>

class ListLoader;
class TableView;

// The rewards of one class that the student could work towards instead of the current
// one, each with the student's points in the class against its price.
class AllRewardsTableViewController : public ViewController,
                                      public TableViewDataSource,
                                      public TableViewDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("rewardCell");

    explicit AllRewardsTableViewController(QWidget* parent = nullptr);

    // Inputs from the class task board.
    Record theClass;
    Record desiredReward; // none when the membership wants nothing
    qint64 studentsCurrentPoints = 0;
    Record classMember; // none when the student has no membership

    QList<Record> rewards;
    bool hasLoadedRewards = false;
    bool loadFailed() const; // the latest load failed: one row says so and retries
    std::optional<IndexPath> selectedIndexPath;
    TableView* tableView = nullptr;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;

private:
    void showRewards(const QList<Record>& found);

    ListLoader* rewardsLoader = nullptr;
};
