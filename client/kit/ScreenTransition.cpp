/*
 * Keeps the closing steps of a screen switch as one stored function, run either by its timer or
 * earlier through finishPending(), whichever comes first, and then calls afterFinish.
 */
#include "kit/ScreenTransition.h"

#include "kit/Timing.h"
#include "kit/ViewController.h"

ScreenTransition::ScreenTransition(QObject* context, std::function<void()> then)
    : owner(context), afterFinish(std::move(then))
{}

void ScreenTransition::schedule(ViewController* from, ViewController* to,
                                const QList<ViewController*>& removed, double seconds)
{
    // Guarded pointers turn null if a screen is deleted before the timer fires.
    QList<QPointer<ViewController>> leaving;
    for (ViewController* gone : removed) {
        leaving.append(gone);
    }
    pendingFinish = [from = QPointer<ViewController>(from), to = QPointer<ViewController>(to),
                     leaving] {
        if (from && from != to) {
            from->hide();
            from->endAppearanceTransition();
        }
        if (to) {
            to->raise();
            to->endAppearanceTransition();
        }
        for (const QPointer<ViewController>& gone : leaving) {
            if (gone && gone != to) {
                gone->hide();
                gone->deleteLater();
            }
        }
    };
    // Two calls give numbers 1 and 2; when the first timer fires, 1 no longer equals 2 and it does
    // nothing.
    const int current = ++generation;
    Timing::after(seconds, owner, [this, current] {
        if (current == generation) {
            finishPending();
        }
    });
}

void ScreenTransition::finishPending()
{
    if (pendingFinish) {
        // Emptied before it runs, so a nested finishPending() cannot run the same steps twice.
        const std::function<void()> finish = std::move(pendingFinish);
        pendingFinish = nullptr;
        finish();
        afterFinish();
    }
}
