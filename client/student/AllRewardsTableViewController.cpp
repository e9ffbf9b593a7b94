/*
 * Shows a class's rewards in a table, fed by a ListLoader that viewDidLoad builds and
 * viewWillAppear sets going. The rows of a load reach showRewards, which leaves out the student's
 * current reward and refreshes the points, while the loader's second callback copies its state
 * into hasLoadedRewards and redraws. Until that flag is set, the table has a single row with the
 * loader's placeholder text. A tapped reward is kept in selectedIndexPath, which prepareForSegue
 * reads to fill the next screen.
 */
#include "AllRewardsTableViewController.h"

#include "kit/Label.h"
#include "kit/StoryboardSegue.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "student/SingleRewardViewController.h"
#include "views/ListLoader.h"

#include <QPointer>
#include <QVBoxLayout>

AllRewardsTableViewController::AllRewardsTableViewController(QWidget* parent)
    : ViewController(parent)
{}

void AllRewardsTableViewController::viewDidLoad()
{
    // Only built here: the load is asked for in viewWillAppear, when the tableView that the second
    // callback redraws exists.
    rewardsLoader = new ListLoader(
        this, {Kind::Reward, Kind::ClassMember},
        [this](const ListLoader::Finish& finish) {
            Query ofClass(Kind::Reward);
            ofClass.whereEqual(Key::class_, theClass);
            QPointer<AllRewardsTableViewController> guarded = this;
            ObjectStore::shared().findAll(
                ofClass, [guarded, finish](QList<Record> found, StoreError error) {
                    finish(error, [guarded, found] { guarded->showRewards(found); });
                });
        },
        [this] {
            hasLoadedRewards = rewardsLoader->isLoaded();
            tableView->reloadData();
        });
    setTitle(QStringLiteral("Rewards"));
    hasLoadedRewards = false;
    rewards.clear();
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
    tableView->reloadData(); // the loading row
}

bool AllRewardsTableViewController::loadFailed() const
{
    return rewardsLoader && rewardsLoader->isFailed();
}

void AllRewardsTableViewController::showRewards(const QList<Record>& found)
{
    rewards.clear();
    for (const Record& reward : found) {
        // Of 5 rewards found with one of them the current choice, 4 become rows.
        if (!(reward == desiredReward)) {
            rewards.append(reward);
        }
    }
    // The membership the board handed over follows the store's changes of it.
    if (classMember && classMember.isDataAvailable()) {
        // Without data on the membership, the points handed over by the opening screen stay in
        // use.
        studentsCurrentPoints = classMember.integer(Key::pointsEarned);
    }
}

void AllRewardsTableViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // A later appearance keeps the rows it has until the new answer replaces them.
    rewardsLoader->loadKeepingRows();
}

void AllRewardsTableViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    (void)sender;
    auto* single = segue.destinationAs<SingleRewardViewController>();
    // The row is checked against the list as it is now, since a load may have shortened it after
    // the tap.
    if (single && selectedIndexPath && selectedIndexPath->row < rewards.size()) {
        single->reward = rewards.at(selectedIndexPath->row);
        single->classMember = classMember;
    }
}

int AllRewardsTableViewController::numberOfRowsInSection(TableView*, int)
{
    // The 1 is the row for loading or failure. Once loaded, an empty list gives 0 rows.
    return hasLoadedRewards ? static_cast<int>(rewards.size()) : 1;
}

TableViewCell* AllRewardsTableViewController::cellForRowAtIndexPath(TableView* table,
                                                                    const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    if (!hasLoadedRewards) {
        cell->textLabel()->setText(rewardsLoader->placeholderText(QStringLiteral("Loading...")));
        cell->detailTextLabel()->setText(QString());
        return cell;
    }
    const Record& shown = rewards.at(path.row);
    cell->textLabel()->setText(shown.text(Key::title));
    // With 30 points and a price of 50 the detail reads "30/50 pts >".
    cell->detailTextLabel()->setText(QStringLiteral("%1/%2 pts >")
                                         .arg(studentsCurrentPoints)
                                         .arg(shown.integer(Key::pointsRequired)));
    return cell;
}

void AllRewardsTableViewController::didSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    // retryTapped comes first, so a tap that it takes as a retry ends here and opens nothing.
    if (rewardsLoader->retryTapped() || !hasLoadedRewards || path.row >= rewards.size()) {
        return;
    }
    selectedIndexPath = path;
    performSegue(QStringLiteral("toSingleReward"), this);
}
