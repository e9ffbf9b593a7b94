#include "StudentRewardViewController.h"

#include "kit/Fonts.h"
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
#include <memory>

namespace {

// The temporaries behind qUtf8Printable live until the end of the statement, so both conversions
// must stay inside the qWarning call.
void logQueryError(const StoreError& error)
{
    qWarning("Error: %s %s", qUtf8Printable(error.message()), qUtf8Printable(error.code()));
}

} // namespace

StudentRewardViewController::StudentRewardViewController(QWidget* parent) : ViewController(parent)
{}

void StudentRewardViewController::viewDidLoad()
{
    // Points that move and rewards the teacher adds or changes show as they happen.
    rewardsLoader = new ListLoader(
        this, {Kind::ClassMember, Kind::Reward},
        [this](const ListLoader::Finish& finish) { loadRewards(finish); },
        [this] {
            if (rewardsLoader->isFailed()) {
                rewards.reset();
            }
            tableView->reloadData();
        });
    setTitle(QStringLiteral("Rewards"));
    buildLayout();
    tableView->reloadData(); // "No rewards to choose from." until the list is in
    rewardsLoader->load();   // and, with no reward handed over, the one chosen in a class
}

void StudentRewardViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Until the memberships are in, a reward handed over finds no membership for its points;
    // loadRewards writes the line again once they have arrived.
    showDesiredReward();
}

void StudentRewardViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (selectedRowIndexPath) {
        tableView->deselectRowAtIndexPath(*selectedRowIndexPath, true);
    }
}

void StudentRewardViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    (void)sender;
    if (auto* single = segue.destinationAs<SingleRewardViewController>()) {
        single->reward = selectedReward;
        single->classMember = membershipFor(selectedReward);
    }
}

// The desired reward and the list can arrive in either order, so both callbacks call this and
// whichever comes second takes the reward out of the list. Before the list is in there is nothing
// to remove.
void StudentRewardViewController::removeDesiredRewardFromOtherRewards()
{
    if (rewards) {
        rewards->removeOne(desiredReward);
    }
}

Record StudentRewardViewController::membershipFor(const Record& reward) const
{
    const Record rewardClass = reward.reference(Key::class_);
    for (const Record& membership : memberships) {
        // Without the null check, a reward that names no class would match a membership that names
        // none either.
        if (!rewardClass.isNull() && membership.reference(Key::theClass) == rewardClass) {
            return membership;
        }
    }
    return Record();
}

int StudentRewardViewController::numberOfRowsInSection(TableView*, int)
{
    // A list that is absent, empty or failed still gives one row, which carries the message;
    // cellForRowAtIndexPath makes the same test before it indexes the rewards.
    return hasRewards() ? static_cast<int>(rewards->size()) : 1;
}

TableViewCell* StudentRewardViewController::cellForRowAtIndexPath(TableView* table,
                                                                  const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    if (!hasRewards()) {
        cell->textLabel()->setText(
            rewardsLoader->placeholderText(QStringLiteral("No rewards to choose from.")));
        cell->detailTextLabel()->setText(QString());
        return cell;
    }
    const Record& shown = rewards->at(path.row);
    cell->textLabel()->setText(shown.text(Key::title));
    cell->detailTextLabel()->setText(QStringLiteral("%1/%2 pts >")
                                         .arg(membershipFor(shown).integer(Key::pointsEarned))
                                         .arg(shown.integer(Key::pointsRequired)));
    return cell;
}

QString StudentRewardViewController::titleForHeaderInSection(TableView*, int)
{
    return QStringLiteral("Or work towards a different reward...");
}

void StudentRewardViewController::didSelectRowAtIndexPath(TableView* table, const IndexPath& path)
{
    if (rewardsLoader->retryTapped()) {
        return;
    }
    if (!hasRewards() || path.row >= rewards->size()) {
        table->deselectRowAtIndexPath(path, true);
        return;
    }
    selectedReward = rewards->at(path.row);
    selectedRowIndexPath = path;
    performSegue(QStringLiteral("showReward"), this);
}

void StudentRewardViewController::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    desiredRewardLabel = new Label(this);
    desiredRewardLabel->setNumberOfLines(0);
    desiredRewardLabel->setTextAlignment(Qt::AlignCenter);
    desiredRewardLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Heavy"), 17));
    progressBarFrameView = new QWidget(this);
    tableView = new TableView(this);
    tableView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new TableViewCell(TableViewCell::Style::Value1, identifier);
    });
    tableView->setDataSource(this);
    tableView->setDelegate(this);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(16, 0, 16, 0);
    text->addWidget(desiredRewardLabel);
    column->addLayout(text);
    column->addWidget(progressBarFrameView);
    column->addWidget(tableView, 1);
}

void StudentRewardViewController::loadDesiredReward()
{
    // The reward the student chose in a class, on the membership of that class: the first
    // class with one, as the home shows it first.
    Record named;
    // Each turn overwrites the reference, so it holds the first non-null one after a break and
    // null when no membership names a reward.
    for (const Record& membership : std::as_const(memberships)) {
        named = membership.reference(Key::desiredReward);
        if (!named.isNull()) {
            break;
        }
    }
    if (named.isNull()) {
        return; // the line reads "No reward to work towards." from the appearance
    }
    QPointer<StudentRewardViewController> guarded = this;
    // The title and the price in the line come from the reloaded record. If the reload gives none,
    // the desired reward stays null and the line keeps its text.
    ObjectStore::shared().reloadRecord(named, [guarded](Record reloaded, StoreError) {
        if (!guarded || reloaded.isNull()) {
            return;
        }
        guarded->desiredReward = reloaded;
        guarded->removeDesiredRewardFromOtherRewards();
        guarded->tableView->reloadData();
        guarded->showDesiredReward();
    });
}

bool StudentRewardViewController::loadFailed() const
{
    return rewardsLoader && rewardsLoader->isFailed();
}

void StudentRewardViewController::loadRewards(const ListLoader::Finish& finish)
{
    // Only the rewards of the student's own classes: the memberships name the classes and
    // hold the points each row shows.
    Query mine(Kind::ClassMember);
    mine.whereEqual(Key::theStudent, ObjectStore::shared().sessionUser());
    QPointer<StudentRewardViewController> guarded = this;
    ObjectStore::shared().findAll(mine, [guarded, finish](QList<Record> found, StoreError error) {
        if (error) {
            logQueryError(error);
            finish(error, {});
            return;
        }
        if (guarded) {
            guarded->loadRewardsOfClasses(found, finish);
        }
    });
}

void StudentRewardViewController::loadRewardsOfClasses(const QList<Record>& found,
                                                       const ListLoader::Finish& finish)
{
    // One query per class, issued together; the list shows once every class has answered,
    // in the order of the memberships.
    const auto perClass = std::make_shared<QList<QList<Record>>>(found.size());
    const auto remaining = std::make_shared<qsizetype>(found.size());
    const auto failure = std::make_shared<StoreError>();
    QPointer<StudentRewardViewController> guarded = this;
    const auto answered = [guarded, found, perClass, failure, finish] {
        finish(*failure, [guarded, found, perClass] {
            guarded->memberships = found;
            guarded->showDesiredReward(); // its points are known now
            if (guarded->desiredReward.isNull()) {
                guarded->loadDesiredReward();
            }
            QList<Record> all;
            for (const QList<Record>& ofClass : *perClass) {
                all += ofClass;
            }
            guarded->rewards = all;
            guarded->removeDesiredRewardFromOtherRewards();
        });
    };
    if (found.isEmpty()) {
        answered();
        return;
    }
    for (qsizetype i = 0; i < found.size(); ++i) {
        Query ofClass(Kind::Reward);
        ofClass.whereEqual(Key::class_, found.at(i).reference(Key::theClass));
        ObjectStore::shared().findAll(ofClass, [i, perClass, remaining, failure, answered](
                                                   QList<Record> ofClassRewards, StoreError error) {
            if (error && !*failure) {
                *failure = error;
                logQueryError(error);
            }
            (*perClass)[i] = ofClassRewards;
            if (--*remaining == 0) {
                answered();
            }
        });
    }
}

void StudentRewardViewController::showDesiredReward()
{
    if (desiredReward.isNull()) {
        desiredRewardLabel->setText(QStringLiteral("No reward to work towards."));
        return;
    }
    // The title goes in last, so a "%1" inside it is not taken for a placeholder.
    desiredRewardLabel->setText(QStringLiteral("%1/%2 points earned towards %3!")
                                    .arg(membershipFor(desiredReward).integer(Key::pointsEarned))
                                    .arg(desiredReward.integer(Key::pointsRequired))
                                    .arg(desiredReward.text(Key::title)));
}
