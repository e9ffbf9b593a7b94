#include "CreateRewardViewController.h"

#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/NavigationController.h"
#include "kit/TextField.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"
#include "views/StoreRecheck.h"

#include <QPointer>
#include <QVBoxLayout>
#include <limits>

CreateRewardViewController::CreateRewardViewController(QWidget* parent) : ViewController(parent) {}

void CreateRewardViewController::viewDidLoad()
{
    setTitle(QStringLiteral("Create Reward"));
    buildLayout();
    setBackgroundTapHandler([this] { dismissKeyboard(); });
}

void CreateRewardViewController::createRewardPressed()
{
    // `saving` is tested first, so a press during a save neither raises a form alert nor starts a
    // second save.
    if (saving || showFirstProblem()) {
        return;
    }
    // The dereference relies on showFirstProblem() having returned false: its last check parsed
    // this same text and got a number.
    saveReward(*pointsFromText(pointsTextField->text()));
}

std::optional<int> CreateRewardViewController::pointsFromText(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // 64 bits leave room for one digit too many: before a step the value is at most 2147483647, so
    // the step gives at most 21474836479.
    qint64 value = 0;
    for (const QChar c : text) {
        // Only the ASCII digits: signs, blanks, separators and other scripts' digits are
        // not a price a student can read.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - '0');
        // Tested after each digit, so a very long text stops here before it can overflow.
        // "2147483647" passes, "2147483648" does not, and "007" gives 7.
        if (value > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<int>(value);
}

bool CreateRewardViewController::showFirstProblem()
{
    // A field counts as empty only with no text at all: blanks are a value.
    if (nameTextField->text().isEmpty()) {
        AlertView::showOk(QStringLiteral("Title Missing"),
                          QStringLiteral("Please give your reward a title."));
    } else if (descriptionTextField->text().isEmpty()) {
        AlertView::showOk(QStringLiteral("Description Missing"),
                          QStringLiteral("Please give your reward a description."));
    } else if (pointsTextField->text().isEmpty()) {
        AlertView::showOk(
            QStringLiteral("Points Missing"),
            QStringLiteral("Please enter the number of points needed to win this reward."));
    } else if (!pointsFromText(pointsTextField->text())) {
        // Reached by "12a", "-5" and "3000000000" alike; an empty text was caught by the check
        // before.
        AlertView::showOk(QStringLiteral("Invalid # of Points"),
                          QStringLiteral("Please enter a number for the points value."));
    } else {
        return false;
    }
    return true;
}

void CreateRewardViewController::saveReward(int points)
{
    // Pressed again after an answer that never came, the reward is the same write, which the
    // store applies once; with the input changed it is a write of its own.
    if (reward.isNull() || !reward.isNew()) {
        reward = Record(Kind::Reward);
    }
    reward.set(Key::title, nameTextField->text());
    reward.set(Key::description, descriptionTextField->text());
    reward.set(Key::pointsRequired, points);
    reward.set(Key::class_, myClass);
    store(QStringLiteral("Creating reward..."));
}

void CreateRewardViewController::store(const QString& loadingText)
{
    saving = true;
    auto* overlay = new LoadingView(loadingText, true, view());
    overlay->startLoading();
    QPointer<CreateRewardViewController> guarded = this;
    QPointer<LoadingView> guardedOverlay = overlay;
    ObjectStore::shared().saveRecord(reward, [guarded, guardedOverlay](bool ok, StoreError error) {
        if (!guarded || !guardedOverlay) {
            return;
        }
        if (ok) {
            guardedOverlay->displayDoneAndPopToViewController([guarded] {
                if (guarded && guarded->navigationController()) {
                    guarded->navigationController()->popViewControllerAnimated(true);
                }
            });
            return;
        }
        // The form keeps what was typed, so the teacher can try again.
        guardedOverlay->disappearAndPerform([guarded, error] {
            if (guarded) {
                guarded->notStored(error);
            }
        });
    });
}

void CreateRewardViewController::notStored(const StoreError& error)
{
    saving = false;
    FailureAlert::showWriteFailure(QStringLiteral("Reward not saved"), error,
                                   QStringLiteral("the reward was saved"));
    if (error.leavesOutcomeUnknown()) {
        // Sent again under its key, the reward is stored once, and the answer says so.
        StoreRecheck::whenAnswering(this, [this] {
            if (!saving && reward.isNew()) {
                store(QStringLiteral("Checking..."));
            }
        });
    }
}

void CreateRewardViewController::dismissKeyboard()
{
    nameTextField->resignFirstResponder();
    descriptionTextField->resignFirstResponder();
    pointsTextField->resignFirstResponder();
}

void CreateRewardViewController::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(12);

    nameTextField = new TextField(this);
    nameTextField->setPlaceholder(QStringLiteral("Title"));
    descriptionTextField = new TextField(this);
    descriptionTextField->setPlaceholder(QStringLiteral("Description"));
    pointsTextField = new TextField(this);
    pointsTextField->setPlaceholder(QStringLiteral("Points needed"));
    for (TextField* field : {nameTextField, descriptionTextField, pointsTextField}) {
        field->setFixedHeight(40);
        column->addWidget(field);
    }
    createButton = new Button(QStringLiteral("Create Reward"), this);
    connect(createButton, &Button::clicked, this, [this] { createRewardPressed(); });
    setDefaultButton(createButton); // Return from any field creates
    column->addSpacing(12);
    column->addWidget(createButton);
    column->addStretch(1);
}
