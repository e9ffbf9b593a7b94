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

// The rewards of every class the student is in, opened from the student home. Each row
// shows the student's points in that reward's class against its price, and a reward
// chosen here is stored on the membership of its class, as the class's own list would.
class StudentRewardViewController : public ViewController,
                                    public TableViewDataSource,
                                    public TableViewDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("rewardCell");

    explicit StudentRewardViewController(QWidget* parent = nullptr);

    Record desiredReward; // input from the student home, when it has one

    // The rewards of the student's classes, in the order of the memberships; none
    // before the first load.
    std::optional<QList<Record>> rewards;
    QList<Record> memberships; // the student's, one per class
    bool loadFailed() const;   // the latest load failed: one row says so and retries
    std::optional<IndexPath> selectedRowIndexPath;

    Label* desiredRewardLabel = nullptr;
    QWidget* progressBarFrameView = nullptr;
    TableView* tableView = nullptr;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void removeDesiredRewardFromOtherRewards();
    // The student's membership of the reward's class, or none.
    Record membershipFor(const Record& reward) const;

    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    QString titleForHeaderInSection(TableView* table, int section) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;

private:
    void buildLayout();
    void loadDesiredReward();
    void loadRewards(const ListLoader::Finish& finish);
    void loadRewardsOfClasses(const QList<Record>& found, const ListLoader::Finish& finish);
    void showDesiredReward();
    bool hasRewards() const { return rewards && !rewards->isEmpty(); }

    Record selectedReward;
    ListLoader* rewardsLoader = nullptr;
};
