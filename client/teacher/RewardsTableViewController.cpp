/*
 * Lists the rewards whose class is myClass and leads to the screen that creates one or shows one.
 * The loader is made in viewDidLoad but started in viewWillAppear, so each appearance asks the
 * store again, and its change callback refreshes the flag and the table. A tap stores
 * selectedReward before the segue starts, because prepareForSegue passes it on from there.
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
#include "views/ListLoader.h"

#include <QPointer>
#include <QVBoxLayout>

RewardsTableViewController::RewardsTableViewController(QWidget* parent) : ViewController(parent) {}

void RewardsTableViewController::viewDidLoad()
{
    rewardsLoader = new ListLoader(
        this, {Kind::Reward},
        [this](const ListLoader::Finish& finish) {
            Query ofClass(Kind::Reward);
            ofClass.whereEqual(Key::class_, myClass);
            QPointer<RewardsTableViewController> guarded = this;
            ObjectStore::shared().findAll(
                ofClass, [guarded, finish](QList<Record> found, StoreError error) {
                    // The query's callback touches no member itself: it gives finish the error
                    // together with the step that would store the list.
                    finish(error, [guarded, found] { guarded->rewards = found; });
                });
        },
        [this] {
            // Set before the reload, whose row methods read it to choose between the placeholder
            // and the rewards.
            hasLoadedRewards = rewardsLoader->isLoaded();
            tableView->reloadData();
        });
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

bool RewardsTableViewController::loadFailed() const
{
    // Null before viewDidLoad, when no load can have failed yet.
    return rewardsLoader && rewardsLoader->isFailed();
}

void RewardsTableViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    rewardsLoader->load();
}

void RewardsTableViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    (void)sender;
    // The destination's type decides what is passed on: a new reward needs only its class, while
    // the detail also needs the reward and uses the class to find the memberships that want it.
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
    // Before the load the 1 is the placeholder row. A loaded but empty list gives 0 rows, the case
    // the table's empty message is set for.
    return hasLoadedRewards ? static_cast<int>(rewards.size()) : 1;
}

TableViewCell* RewardsTableViewController::cellForRowAtIndexPath(TableView* table,
                                                                 const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    if (!hasLoadedRewards) {
        cell->textLabel()->setText(
            rewardsLoader->placeholderText(QStringLiteral("Loading rewards...")));
        // A reused cell may still carry the price of a reward, which the placeholder must not
        // show.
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
    // Past these tests the row is a reward within the list, so the lookup below stays in range.
    if (rewardsLoader->retryTapped() || !hasLoadedRewards || path.row >= rewards.size()) {
        return;
    }
    selectedReward = rewards.at(path.row);
    performSegue(QStringLiteral("toReward"), this);
}
