#include "student/StudentTaskViewController.h"

#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "student/TaskMarking.h"
#include "views/DueDate.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"
#include "views/StoreRecheck.h"

#include <QGridLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <utility>

StudentTaskViewController::StudentTaskViewController(QWidget* parent) : ViewController(parent) {}

void StudentTaskViewController::viewDidLoad()
{
    buildLayout();
    setTitle(task.text(Key::name));
    nameLabel->setText(task.text(Key::name));
    pointsLabel->setText(task.text(Key::points));
    shownCompleted = isCompleted;
    showMarkButton();
    const QString description = task.text(Key::description);
    descriptionLabel->setText(description.isEmpty() ? QStringLiteral("No description.")
                                                    : description);
    dateLabel->setText(DueDate::dayText(task.date(Key::dueDate)));
    const Record assignee = copy.reference(Key::asignee);
    if (!assignee.isNull() && assignee != ObjectStore::shared().sessionUser()) {
        markCompleteButton->setHidden(true);
    }
}

void StudentTaskViewController::markCompleted()
{
    askedFrom = shownCompleted; // what "Yes" turns round, whatever is read meanwhile
    auto* alert =
        askedFrom
            ? new AlertView(QStringLiteral("Mark Incomplete?"),
                            QStringLiteral("You previously marked this task as complete. Are you "
                                           "sure you want to mark it as incomplete now?"),
                            this, QStringLiteral("No"), {QStringLiteral("Yes")})
            : new AlertView(QStringLiteral("Mark Complete?"),
                            QStringLiteral("Are you sure you want to mark this task as complete?"),
                            this, QStringLiteral("No"), {QStringLiteral("Yes")});
    alert->setTag(confirmationTag);
    alert->show();
}

void StudentTaskViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    // Index 1 is "Yes"; any other button leaves the task as it is.
    if (alertView->tag() == confirmationTag && buttonIndex == 1) {
        mark();
    }
}

void StudentTaskViewController::mark()
{
    auto* overlay = new LoadingView(askedFrom ? QStringLiteral("Marking incomplete...")
                                              : QStringLiteral("Marking complete..."),
                                    true, view());
    overlay->startLoading();
    QPointer<LoadingView> guardedOverlay = overlay;
    QPointer<StudentTaskViewController> guarded = this;
    TaskMarking::markTask(
        task, askedFrom,
        [guarded, guardedOverlay](TaskMarking::Outcome outcome, StoreError error) {
            if (!guarded || !guardedOverlay) {
                return;
            }
            if (outcome == TaskMarking::Outcome::Failed) {
                // The person stays here and may try again: the same marking, which the store
                // applies once.
                guardedOverlay->disappearAndPerform([guarded, error] {
                    if (guarded) {
                        guarded->notMarked(error);
                    }
                });
                return;
            }
            // Marked, or nothing to mark (no copy of the person's, or the copy was already
            // marked elsewhere): the stored state is the one asked for, and the lists show it.
            guardedOverlay->displayDoneAndPopToViewController([guarded] {
                if (guarded) {
                    guarded->goBack();
                }
            });
        },
        copy.reference(Key::theStudent));
}

void StudentTaskViewController::notMarked(const StoreError& error)
{
    FailureAlert::showWriteFailure(QStringLiteral("Task not marked"), error,
                                   askedFrom ? QStringLiteral("the task was marked incomplete")
                                             : QStringLiteral("the task was marked complete"));
    if (error.leavesOutcomeUnknown()) {
        StoreRecheck::whenAnswering(this, [this] { showStoredCopy(); });
    }
}

void StudentTaskViewController::showStoredCopy()
{
    // A marking stored although its answer was lost turns the button round, so that a press
    // asks for what the person now sees; one that was not leaves it for the same marking.
    QPointer<StudentTaskViewController> guarded = this;
    TaskMarking::readCopy(task, copy.reference(Key::theStudent),
                          [guarded](Record stored, StoreError error) {
                              if (!guarded || error) {
                                  return;
                              }
                              guarded->shownCompleted = stored.boolean(Key::isCompleted);
                              guarded->showMarkButton();
                          });
}

void StudentTaskViewController::showMarkButton()
{
    markCompleteButton->setTitle(shownCompleted ? QStringLiteral("Mark Incomplete")
                                                : QStringLiteral("Mark Complete"));
}

// With the stack home, list, completed list, task, marking incomplete returns to index 1, the
// list; marking complete pops just the task. The size test keeps at(1) within range, and a shorter
// stack takes the plain pop.
void StudentTaskViewController::goBack()
{
    NavigationController* stack = navigationController();
    if (stack == nullptr) {
        return;
    }
    const QList<ViewController*> screens = stack->viewControllers();
    if (isCompleted && screens.size() > 1) {
        // Past the completed list, which no longer holds this task, to the list opened
        // from the home.
        stack->popToViewController(screens.at(1), true);
    } else {
        stack->popViewControllerAnimated(true);
    }
}

void StudentTaskViewController::buildLayout()
{
    const QFont book = Fonts::named(QStringLiteral("Avenir-Book"), 17);
    const QFont heavy = Fonts::named(QStringLiteral("Avenir-Heavy"), 17);
    nameLabel = new Label(this);
    nameLabel->setNumberOfLines(0);
    nameLabel->setAdjustsFontSizeToFitWidth(true);
    nameLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Heavy"), 22));
    descriptionLabel = new Label(this);
    descriptionLabel->setNumberOfLines(0);
    descriptionLabel->setTextFont(book);
    pointsLabel = new Label(this);
    pointsLabel->setTextFont(heavy);
    dateLabel = new Label(this);
    dateLabel->setTextFont(heavy);
    markCompleteButton = new Button(Button::Type::System, this);
    markCompleteButton->setTitleFont(Fonts::named(QStringLiteral("Avenir-Heavy"), 20));
    // Passing this as context ends the connection when the screen is destroyed, so the lambda
    // cannot run on a dead object.
    connect(markCompleteButton, &Button::clicked, this, [this] { markCompleted(); });

    // The captions in one column, so the values line up.
    auto* details = new QGridLayout;
    details->setHorizontalSpacing(12);
    // The value column takes the spare width, which keeps the captions as narrow as their text.
    details->setColumnStretch(1, 1);
    int row = 0;
    // Both value labels must exist by now, as the pairs copy their pointers. The row number
    // advances after the value is placed, so "Points:" fills row 0 and "Due:" row 1.
    for (const auto& [caption, value] :
         {std::pair{QStringLiteral("Points:"), pointsLabel}, {QStringLiteral("Due:"), dateLabel}}) {
        auto* label = new Label(caption, this);
        label->setTextFont(book);
        details->addWidget(label, row, 0);
        details->addWidget(value, row++, 1);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(nameLabel);
    column->addWidget(descriptionLabel);
    column->addLayout(details);
    // The stretch takes the spare height and holds the button at the bottom.
    column->addStretch(1);
    column->addWidget(markCompleteButton);
}
