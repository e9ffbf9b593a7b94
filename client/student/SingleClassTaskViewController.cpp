/*
 * Adds a reward panel to the task lists of one class: the student's points, the progress towards
 * the chosen reward, and buttons to claim it, change it or see the points history. loadReward
 * reads the membership, showLoadedMembership then reads the reward it refers to, and the result
 * ends in showReward or showLoadFailure. rewardGeneration ties both reads to one load, so a late
 * answer from an earlier load is dropped. While claiming is set, store changes do not reload the
 * panel; the end of the claim brings it up to date.
 */
#include "student/SingleClassTaskViewController.h"

#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/StoryboardSegue.h"
#include "model/ObjectStore.h"
#include "model/RewardClaim.h"
#include "model/Schema.h"
#include "student/AllRewardsTableViewController.h"
#include "views/ChangeWatch.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"
#include "views/PointsHistoryViewController.h"
#include "views/ProgressRing.h"
#include "views/StoreRecheck.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

SingleClassTaskViewController::SingleClassTaskViewController(QWidget* parent)
    : TaskPartitionViewController(parent)
{}

void SingleClassTaskViewController::viewDidLoad()
{
    // The base class's setup comes first, because buildRewardPanel inserts into partitionLayout,
    // which is not created here.
    TaskPartitionViewController::viewDidLoad();
    setTitle(classToShow.text(Key::name));
    buildRewardPanel();
    buyRewardButton->setHidden(true);
    // Nothing is said of the points or the reward before the store has told them.
    rewardLabel->setText(QStringLiteral("Loading points..."));
    progressBarView->setHidden(true);
    // Points move when a task is marked or a parent marks one, here or on another phone.
    new ChangeWatch(this, {Kind::ClassMember, Kind::Reward}, [this] {
        // A claim changes the membership itself. A reload in the middle of it would redraw the
        // panel under the overlay; both ends of a claim refresh the panel anyway.
        if (!claiming) {
            loadReward();
        }
    });
}

void SingleClassTaskViewController::viewWillAppear(bool animated)
{
    // Off until showReward turns it on, so that the reward choice is not opened with the points
    // and reward of an earlier appearance.
    changeRewardButton->setEnabled(false);
    TaskPartitionViewController::viewWillAppear(animated); // deselects, loads the tasks
    loadReward();
}

void SingleClassTaskViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    // The choice gets the state as last shown: desiredReward is what it leaves out of its list,
    // and pointsEarned is what it sets against the prices.
    if (auto* choice = segue.destinationAs<AllRewardsTableViewController>()) {
        choice->theClass = classToShow;
        choice->desiredReward = desiredReward;
        choice->studentsCurrentPoints = pointsEarned;
        choice->classMember = myClassMember;
        return;
    }
    if (auto* history = segue.destinationAs<PointsHistoryViewController>()) {
        history->classMember = myClassMember;
        return;
    }
    TaskPartitionViewController::prepareForSegue(segue, sender);
}

void SingleClassTaskViewController::loadReward()
{
    // Stays false until showReward or showLoadFailure ends the load, so true means finished, not
    // succeeded; rewardLoadFailed tells the two apart.
    hasLoadedReward = false;
    Query membership(Kind::ClassMember);
    membership.whereEqual(Key::theClass, classToShow)
        .whereEqual(Key::theStudent, ObjectStore::shared().sessionUser());
    // Each load takes a new number and its answers compare it with the latest. If load 5 starts
    // while load 4 is still out, the answer to 4 is ignored, whichever comes first.
    const int generation = ++rewardGeneration;
    QPointer<SingleClassTaskViewController> guarded = this;
    ObjectStore::shared().findFirst(membership,
                                    [guarded, generation](Record found, StoreError error) {
                                        if (!guarded || generation != guarded->rewardGeneration) {
                                            return;
                                        }
                                        // Only a store that answered can say there is no
                                        // membership.
                                        if (error && error.code() != QStringLiteral("not_found")) {
                                            guarded->showLoadFailure();
                                            return;
                                        }
                                        guarded->showLoadedMembership(found);
                                    });
}

// Second step of a load, under the number loadReward took: it reads rewardGeneration without
// raising it, so a newer load also cancels the reward read started here.
void SingleClassTaskViewController::showLoadedMembership(const Record& membership)
{
    if (membership.isNull()) {
        // None found: nothing to claim. An earlier membership stays held for the reward
        // choice.
        showReward(0, Record());
        return;
    }
    // Held from here on for claiming, the points history and the reward choice, even if the reward
    // read below fails.
    myClassMember = membership;
    const qint64 points = membership.integer(Key::pointsEarned);
    const Record reward = membership.reference(Key::desiredReward);
    if (reward.isNull()) {
        showReward(points, Record());
        return;
    }
    // Reloaded, so that a reward deleted since it was chosen shows as none.
    const int generation = rewardGeneration;
    QPointer<SingleClassTaskViewController> guarded = this;
    ObjectStore::shared().reloadRecord(
        reward, [guarded, generation, points](Record found, StoreError error) {
            if (!guarded || generation != guarded->rewardGeneration) {
                return;
            }
            // A reward that is not found is no failure: the points are still shown, with no reward
            // beside them.
            if (error && error.code() != QStringLiteral("not_found")) {
                guarded->showLoadFailure();
                return;
            }
            guarded->showReward(points, found);
        });
}

// Ends a load that got no usable answer. pointsEarned and myClassMember keep their earlier values
// but are not shown, and "Try Again" takes the place of the progress ring.
void SingleClassTaskViewController::showLoadFailure()
{
    rewardLoadFailed = true;
    pointsLabel->setHidden(true);
    hasLoadedReward = true;
    // With no reward held, buyRewardPressed returns at once, so nothing can be claimed on the
    // strength of unread points.
    desiredReward = Record();
    rewardLabel->setText(pointsNotLoadedText);
    progressBarView->setHidden(true);
    buyRewardButton->setHidden(true);
    changeRewardButton->setEnabled(false);
    reloadPointsButton->setHidden(false);
}

// Ends a load that was answered, and also a successful claim. It undoes whatever showLoadFailure
// hid or disabled, so the panel recovers from a failed load without further steps.
void SingleClassTaskViewController::showReward(qint64 points, const Record& reward)
{
    rewardLoadFailed = false;
    progressBarView->setHidden(false);
    reloadPointsButton->setHidden(true);
    // Without a membership the student holds nothing here to speak of.
    pointsLabel->setHidden(myClassMember.isNull());
    pointsLabel->setText(points == 1
                             ? QStringLiteral("You hold 1 point in this class.")
                             : QStringLiteral("You hold %1 points in this class.").arg(points));
    // Both fields are set before setUpProgressBarWithReward, which takes the points from
    // pointsEarned and not from a parameter.
    pointsEarned = points;
    desiredReward = reward;
    setUpProgressBarWithReward(desiredReward);
    changeRewardButton->setEnabled(true);
    // Follows the membership held, not the one just looked for: one found by an earlier load keeps
    // the history open.
    pointsHistoryButton->setEnabled(!myClassMember.isNull());
    hasLoadedReward = true;
}

// Sets the label, ring and buttons for the reward given, against pointsEarned. With 30 points and
// a price of 50 the fraction is 0.6 and the claim button is hidden; with 50 points it is 1 and the
// button shows.
void SingleClassTaskViewController::setUpProgressBarWithReward(const Record& reward)
{
    if (reward.isNull()) {
        rewardLabel->setText(QStringLiteral("No reward to work towards."));
        changeRewardButton->setTitle(QStringLiteral("Choose a reward"));
        progressBarView->setProgress(0);
        buyRewardButton->setHidden(true);
        return;
    }
    changeRewardButton->setTitle(QStringLiteral("Change reward"));
    const qint64 required = reward.integer(Key::pointsRequired);
    // 0 of a 0-point reward is not a number (no claim); more than 0 of it is infinite.
    const float fraction = static_cast<float>(pointsEarned) / static_cast<float>(required);
    // Written as a negated >= because comparisons with NaN are false: 0 of 0 points hides the
    // button, where a test for fraction < 1 would show it.
    buyRewardButton->setHidden(!(fraction >= 1));
    rewardLabel->setText(QStringLiteral("%1/%2 points earned towards %3!")
                             .arg(pointsEarned)
                             .arg(required)
                             .arg(reward.text(Key::title)));
    // Passed on without a cap: 60 points towards a price of 50 give 1.2.
    progressBarView->setProgress(fraction);
}

// Claims the chosen reward under an overlay. claiming stays set until the overlay has finished, on
// success as on failure, so a second press in that time does nothing.
void SingleClassTaskViewController::buyRewardPressed()
{
    // No reward is held after a failed load or a finished claim, and no membership if none was
    // ever found.
    if (claiming || desiredReward.isNull() || myClassMember.isNull()) {
        return;
    }
    claiming = true;
    auto* overlay = new LoadingView(QStringLiteral("Claiming..."), true, view());
    overlay->startLoading();
    // The answer and the overlay's callbacks run later, when the screen or the overlay may be
    // gone; the QPointers then read as null and the callback stops.
    QPointer<LoadingView> guardedOverlay = overlay;
    QPointer<SingleClassTaskViewController> guarded = this;
    RewardClaim::claim(myClassMember, desiredReward, ObjectStore::shared().sessionUser(),
                       [guarded, guardedOverlay](StoreError error) {
                           if (!guarded || !guardedOverlay) {
                               return;
                           }
                           if (error) {
                               // The alert and the reload wait in claimRefused until the overlay
                               // has gone.
                               guardedOverlay->disappearAndPerform([guarded, error] {
                                   if (guarded) {
                                       guarded->claimRefused(error);
                                   }
                               });
                               return;
                           }
                           // The store spent the price; the claim loaded the membership
                           // again, so the board shows the points the store holds.
                           guarded->pointsEarned =
                               guarded->myClassMember.integer(Key::pointsEarned);
                           // Dropped as soon as the claim succeeds, ahead of the overlay's end, so
                           // the claimed reward is no longer held as the choice.
                           guarded->desiredReward = Record();
                           guardedOverlay->displayDoneAndPopToViewController([guarded] {
                               if (guarded) {
                                   // Cleared only now, so that changes the claim itself made in
                                   // the store do not start a reload before the new state is
                                   // shown.
                                   guarded->claiming = false;
                                   guarded->showReward(guarded->pointsEarned, Record());
                               }
                           });
                       });
}

// Explains a claim that did not go through and loads the panel again. A conflict gets its own
// text; for other errors FailureAlert words the title and message.
void SingleClassTaskViewController::claimRefused(const StoreError& error)
{
    // Cleared first, so that store changes reload the panel again and the student can press once
    // more.
    claiming = false;
    // The store holds another state than the board shows (points spent or the choice
    // changed on another phone): show that state, and say why nothing was claimed.
    const QString why =
        error.code() == QStringLiteral("conflict")
            ? QStringLiteral("Your points or your chosen reward changed since "
                             "this page loaded. Nothing was claimed.")
            : FailureAlert::writeFailureText(error, QStringLiteral("your reward was claimed"));
    AlertView::showOk(FailureAlert::writeFailureTitle(QStringLiteral("Reward not claimed"), error),
                      why);
    loadReward();
    if (error.leavesOutcomeUnknown()) {
        // The points may be spent: the board reads them again once the store answers, and a
        // second press meanwhile is the same claim, which the store applies once.
        StoreRecheck::whenAnswering(this, [this] { loadReward(); });
    }
}

// Creates the panel's widgets in their state before any load and puts them at the head of
// partitionLayout. The claim button is left visible here; viewDidLoad hides it.
void SingleClassTaskViewController::buildRewardPanel()
{
    pointsLabel = new Label(this);
    pointsLabel->setTextAlignment(Qt::AlignCenter);
    pointsLabel->setTextFont(Fonts::named(QStringLiteral("Avenir Book"), 15));
    pointsLabel->setHidden(true); // until the membership is in
    rewardLabel = new Label(this);
    rewardLabel->setNumberOfLines(0);
    rewardLabel->setTextAlignment(Qt::AlignCenter);
    rewardLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Heavy"), 17));
    progressBarView = new ProgressRing(this);
    // Fixed at its preferred size, so the layout does not stretch the ring.
    progressBarView->setFixedSize(progressBarView->sizeHint());
    // A starting title only: setUpProgressBarWithReward switches it between "Choose a reward" and
    // "Change reward".
    changeRewardButton = new Button(QStringLiteral("Choose a reward"), this);
    connect(changeRewardButton, &Button::clicked, this,
            [this] { performSegue(QStringLiteral("toChangeReward"), changeRewardButton); });
    buyRewardButton = new Button(QStringLiteral("Claim reward"), this);
    connect(buyRewardButton, &Button::clicked, this,
            &SingleClassTaskViewController::buyRewardPressed);
    pointsHistoryButton = new Button(QStringLiteral("Points history"), this);
    pointsHistoryButton->setEnabled(false); // until a membership is found
    connect(pointsHistoryButton, &Button::clicked, this,
            [this] { performSegue(QStringLiteral("toPointsHistory"), pointsHistoryButton); });

    reloadPointsButton = new Button(QStringLiteral("Try Again"), this);
    reloadPointsButton->setHidden(true);
    connect(reloadPointsButton, &Button::clicked, this, [this] {
        // The button and the failure text go at once, so the retry cannot be pressed twice; a new
        // failure brings both back through showLoadFailure.
        reloadPointsButton->setHidden(true);
        rewardLabel->setText(QString());
        loadReward();
    });

    // A hidden widget takes no room in a Qt layout, so the change button has the row to itself
    // while there is nothing to claim.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(changeRewardButton);
    buttons->addWidget(buyRewardButton);
    auto* panel = new QVBoxLayout;
    panel->setContentsMargins(16, 12, 16, 4);
    panel->setSpacing(8);
    panel->addWidget(pointsLabel);
    panel->addWidget(rewardLabel);
    panel->addWidget(progressBarView, 0, Qt::AlignHCenter);
    panel->addWidget(reloadPointsButton, 0, Qt::AlignHCenter);
    panel->addLayout(buttons);
    panel->addWidget(pointsHistoryButton, 0, Qt::AlignHCenter);
    // Index 0 puts the panel ahead of what the layout already holds.
    partitionLayout->insertLayout(0, panel);
}
