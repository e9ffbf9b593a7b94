/*
 * Shows one reward and, once the student agrees in an alert, writes it to the membership as the
 * desired reward. The button leads to the alert, the alert's answer to the save, and the save's
 * answer either back down the navigation stack or to a failure message. The flag saving keeps a
 * second save from starting while one is under way. Both input records must be set before the view
 * loads, since the labels are filled only then.
 */
#include "SingleRewardViewController.h"

#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "model/UnsavedChanges.h"
#include "views/Common.h"
#include "views/FailureAlert.h"

#include <QPointer>
#include <QVBoxLayout>

SingleRewardViewController::SingleRewardViewController(QWidget* parent) : ViewController(parent) {}

void SingleRewardViewController::viewDidLoad()
{
    // Comes first because it creates the labels that the lines below write to.
    buildLayout();
    Common::setUpNavBar(this);
    setTitle(reward.text(Key::title));
    descriptionLabel->setText(reward.text(Key::description));
    pointsLabel->setText(QString::number(reward.integer(Key::pointsRequired)));
}

void SingleRewardViewController::clickedChangeReward()
{
    auto* alert = new AlertView(QStringLiteral("Change Reward?"),
                                QStringLiteral("Are you sure you want to change your reward to %1?")
                                    .arg(reward.text(Key::title)),
                                nullptr, QStringLiteral("No"), {QStringLiteral("Yes")});
    alert->setTag(changeAlertTag);
    // The alert may be answered after this screen is gone, so the callback holds a guarded
    // pointer, which turns null when the screen is deleted.
    QPointer<SingleRewardViewController> guarded = this;
    alert->setCallback([guarded](AlertView*, int buttonIndex) {
        if (guarded) {
            guarded->alertViewDidDismissWithButtonIndex(buttonIndex);
        }
    });
    alert->show();
}

void SingleRewardViewController::alertViewDidDismissWithButtonIndex(int buttonIndex)
{
    // Without a membership there is nothing to store the choice on.
    if (buttonIndex == 1 && !classMember.isNull() && !saving) {
        // Index 1 is "Yes", the one title besides the "No" button; other indexes leave the reward
        // as it was.
        storeChoice();
    }
}

void SingleRewardViewController::storeChoice()
{
    // Set before the request goes out, so that a second "Yes" meanwhile is dropped. A failed save
    // clears it again and the student can retry.
    saving = true;
    Record membership = classMember;
    membership.set(Key::desiredReward, reward);
    QPointer<SingleRewardViewController> guarded = this;
    ObjectStore::shared().saveRecord(membership, [guarded, membership](bool ok, StoreError error) {
        if (ok) {
            if (guarded) {
                guarded->returnToPositionOne();
            }
            return;
        }
        // The choice is not stored: the student stays and reads why, and the membership
        // shows what the store holds rather than a choice a later save would send.
        UnsavedChanges::discard({membership}, [] {});
        if (guarded) {
            guarded->saving = false;
        }
        // Outside the guard on purpose of reach: the student is told of the failure even when this
        // screen has already closed.
        FailureAlert::showWriteFailure(QStringLiteral("Reward not chosen"), error,
                                       QStringLiteral("your reward was chosen"));
    });
}

void SingleRewardViewController::returnToPositionOne()
{
    NavigationController* stack = navigationController();
    if (!stack) {
        return;
    }
    const QList<ViewController*> screens = stack->viewControllers();
    // Positions count from 0 at the root. With home, board, rewards and this screen stacked, the
    // board at position 1 comes back to the top; a stack of one screen falls through to the root
    // call.
    if (screens.size() > 1) {
        stack->popToViewController(screens.at(1), true);
    } else {
        stack->popToRootViewControllerAnimated(true);
    }
}

void SingleRewardViewController::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(12);

    descriptionLabel = new Label(this);
    descriptionLabel->setNumberOfLines(0);
    descriptionLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Book"), 17));
    auto* pointsCaption = new Label(QStringLiteral("Points needed:"), this);
    pointsCaption->setTextFont(Fonts::named(QStringLiteral("Avenir-Book"), 17));
    pointsLabel = new Label(this);
    pointsLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Heavy"), 28));
    changeRewardButton = new Button(QStringLiteral("Work towards this reward"), this);
    connect(changeRewardButton, &Button::clicked, this, [this] { clickedChangeReward(); });

    column->addWidget(descriptionLabel);
    column->addSpacing(12);
    column->addWidget(pointsCaption);
    column->addWidget(pointsLabel);
    column->addSpacing(12);
    column->addWidget(changeRewardButton);
    column->addStretch(1);
}
