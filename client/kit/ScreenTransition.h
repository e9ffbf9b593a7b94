#pragma once

#include <QList>
#include <QPointer>
#include <functional>

class QObject;
class ViewController;

// The end of a switch between two screens, shared by the window's presentations and the
// navigation stacks: once the animation is over the leaving screen is hidden and told it
// disappeared, the arriving one is told it appeared, and removed screens are deleted.
// A newer switch finishes the older one first, so a stale timer never ends a newer switch.
class ScreenTransition
{
public:
    // then runs after every finished switch (e.g. to keep a bar or overlays on top).
    ScreenTransition(QObject* context, std::function<void()> then);

    void schedule(ViewController* from, ViewController* to, const QList<ViewController*>& removed,
                  double seconds);
    void finishPending();

private:
    QObject* owner;
    std::function<void()> afterFinish;
    std::function<void()> pendingFinish;
    int generation = 0; // tells a finished switch's timer from a newer one's
};
