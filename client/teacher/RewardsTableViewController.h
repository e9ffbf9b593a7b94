#pragma once

#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"

#include <QList>

class ListLoader;
class TableView;

// The class's rewards with their prices: the way into creating a reward and into the
// detail of each. Reloads whenever it is about to be shown, so a created or deleted
// reward shows on return.
class RewardsTableViewController : public ViewController,
                                   public TableViewDataSource,
                                   public TableViewDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("rewardCell");

    explicit RewardsTableViewController(QWidget* parent = nullptr);

    Record myClass; // input from the teacher home
    QList<Record> rewards;
    bool hasLoadedRewards = false;
    bool loadFailed() const; // the latest load failed: one row says so and retries
    Record selectedReward;
    TableView* tableView = nullptr;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void addReward();

    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;

private:
    ListLoader* rewardsLoader = nullptr;
};
