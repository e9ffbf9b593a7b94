/*
 * Builds a trash button for the navigation bar and carries a task's deletion from the question to
 * the way back. A "Yes" puts an overlay on the asking screen until the store answers, and that
 * answer leads either to a failure alert or to goBack. The screen and the overlay are held through
 * QPointer, since either may be destroyed before a callback runs.
 */
#include "TaskDeletion.h"

#include "kit/AlertView.h"
#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/Palette.h"
#include "kit/ViewController.h"
#include "model/TaskAssignment.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"

#include <QPainter>
#include <QPointer>

BarButtonItem* TaskDeletion::trashButton(std::function<void()> action)
{
    auto* button = new Button(Button::Type::Custom);
    button->setFixedSize(30, 30);
    button->setImage(trashIcon());
    button->setAccessibleName(QStringLiteral("Delete"));
    QObject::connect(button, &Button::clicked, button, [action] { action(); });
    return new BarButtonItem(button);
}

QPixmap TaskDeletion::trashIcon()
{
    // Drawn rather than bundled: a plain outline bin in the bar's tint.
    QPixmap icon(30, 30);
    // A new QPixmap starts with undefined pixels, so it is cleared before anything is drawn on it.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Palette::tint(), 2);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(7, 9), QPointF(23, 9));
    painter.drawRect(QRectF(12, 6, 6, 3));
    // The body narrows from 12 units wide under the lid line (x 9 to 21) to 9 at the bottom (x
    // 10.5 to 19.5).
    painter.drawPolygon(
        QPolygonF({QPointF(9, 9), QPointF(10.5, 25), QPointF(19.5, 25), QPointF(21, 9)}));
    painter.drawLine(QPointF(13, 13), QPointF(13.5, 22));
    painter.drawLine(QPointF(17, 13), QPointF(16.5, 22));
    return icon;
}

void TaskDeletion::confirmAndDelete(ViewController* screen, const Record& task,
                                    std::function<void()> goBack)
{
    auto* alert = new AlertView(
        QStringLiteral("Delete Task"),
        QStringLiteral("Are you sure you want to delete this task? Students and parents will "
                       "no longer see it."),
        nullptr, QStringLiteral("No"), {QStringLiteral("Yes")});
    alert->setTag(alertTag);
    alert->setCancelIsDefault(true); // Return keeps what is there
    QPointer<ViewController> guarded = screen;
    // The task and goBack are captured by value because this function returns before the alert is
    // answered.
    alert->setCallback([guarded, task, goBack](AlertView*, int buttonIndex) {
        // Only index 1, "Yes", goes on; any other answer, or a screen destroyed while the question
        // was open, deletes nothing.
        if (buttonIndex != 1 || !guarded) {
            return;
        }
        auto* overlay = new LoadingView(QStringLiteral("Deleting..."), true, guarded->view());
        overlay->startLoading();
        QPointer<LoadingView> guardedOverlay = overlay;
        deleteTaskWithCompletions(task, [guardedOverlay, goBack](StoreError error) {
            // With the overlay gone, neither the failure alert nor goBack runs, although the
            // deletion was already sent.
            if (!guardedOverlay) {
                return;
            }
            if (error) {
                // On an error goBack is not called, so the user stays on the screen that asked.
                guardedOverlay->disappearAndPerform([error] {
                    FailureAlert::showWriteFailure(QStringLiteral("Task not deleted"), error,
                                                   QStringLiteral("the task was deleted"));
                });
                return;
            }
            guardedOverlay->displayDoneAndPopToViewController(goBack);
        });
    });
    alert->show();
}
