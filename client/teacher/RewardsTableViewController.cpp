/*
 * Lists the rewards of one class and leads on to creating a reward or to the detail of one. Each
 * appearance starts a query, and its answer fills the list that the table reads through the data
 * source methods. Two flags steer what is shown: until hasLoadedRewards is set the table has a
 * single row, which reads as loading or, with loadFailed, as an offer to retry. The view must be
 * loaded before it appears, since the load redraws the table at once.
 */
#include "RewardsTableViewController.h"

#include "kit/BarButtonItem.h"
#include "kit/Label.h"
#include "kit/NavigationItem.h"
#include "kit/StoryboardSegue.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "teacher/CreateRewardViewController.h"
#include "teacher/RewardViewController.h"
#include "views/FailureAlert.h"

#include <QPointer>
#include <QVBoxLayout>

RewardsTableViewController::RewardsTableViewController(QWidget* parent) : ViewController(parent) {}

void RewardsTableViewController::viewDidLoad()
{
    setTitle(QStringLiteral("Rewards"));
    navigationItem()->setRightBarButtonItem(
        new BarButtonItem(BarButtonItem::SystemItem::Add, [this] { addReward(); }));

    tableView = new TableView(this);
    tableView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new TableViewCell(TableViewCell::Style::Value1, identifier);
    });
    tableView->setDataSource(this);
    tableView->setEmptyMessage(QStringLiteral("No rewards yet."));
    tableView->setDelegate(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView);
}

void RewardsTableViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    loadRewards();
}

void RewardsTableViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    (void)sender;
    if (auto* creation = segue.destinationAs<CreateRewardViewController>()) {
        creation->myClass = myClass;
    } else if (auto* detail = segue.destinationAs<RewardViewController>()) {
        detail->reward = selectedReward;
        detail->myClass = myClass;
    }
}

void RewardsTableViewController::addReward()
{
    performSegue(QStringLiteral("toCreateReward"), this);
}

int RewardsTableViewController::numberOfRowsInSection(TableView*, int)
{
    // The one row before a successful load carries the loading or retry text. A loaded but empty
    // list counts 0 rows, which leaves the table to its empty message.
    return hasLoadedRewards ? static_cast<int>(rewards.size()) : 1;
}

TableViewCell* RewardsTableViewController::cellForRowAtIndexPath(TableView* table,
                                                                 const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    if (!hasLoadedRewards) {
        cell->textLabel()->setText(loadFailed ? FailureAlert::retryRowText
                                              : QStringLiteral("Loading rewards..."));
        // A reused cell may still hold the points of a reward, so the message row blanks them.
        cell->detailTextLabel()->setText(QString());
        return cell;
    }
    const Record& shown = rewards.at(path.row);
    cell->textLabel()->setText(shown.text(Key::title));
    cell->detailTextLabel()->setText(QString::number(shown.integer(Key::pointsRequired)));
    return cell;
}

void RewardsTableViewController::didSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    // Tested before hasLoadedRewards, which is also false after a failure: the other way round, a
    // tap on the retry row would be ignored.
    if (loadFailed) {
        loadRewards();
        return;
    }
    if (!hasLoadedRewards || path.row >= rewards.size()) {
        return;
    }
    // Must be set before the segue, because prepareForSegue copies it into the detail screen.
    selectedReward = rewards.at(path.row);
    performSegue(QStringLiteral("toReward"), this);
}

void RewardsTableViewController::loadRewards()
{
    // Both flags are reset before the redraw, so the old rows give way to the loading row and a
    // tap during the load does nothing.
    hasLoadedRewards = false;
    loadFailed = false;
    tableView->reloadData();
    Query ofClass(Kind::Reward);
    ofClass.whereEqual(Key::class_, myClass);
    // Only the latest load may fill the list: a late answer to an earlier appearance
    // would bring back a reward deleted since.
    const int generation = ++loadGeneration;
    // Turns null if the screen is destroyed before the answer comes; the callback tests it before
    // reading the generation through it.
    QPointer<RewardsTableViewController> guarded = this;
    ObjectStore::shared().findAll(ofClass,
                                  [guarded, generation](QList<Record> found, StoreError error) {
                                      if (!guarded || generation != guarded->loadGeneration) {
                                          return;
                                      }
                                      guarded->rewards = found;
                                      guarded->loadFailed = error.isError();
                                      guarded->hasLoadedRewards = !error;
                                      guarded->tableView->reloadData();
                                  });
}
