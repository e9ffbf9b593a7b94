#pragma once

#include <QRect>
#include <QWidget>
#include <functional>

// View animations. Durations are app time and obey Timing's speed setting; every
// completion runs once on the main thread, also when the duration is zero.
class Animation
{
public:
    // Moves and resizes widget from its current geometry to `to`.
    static void animateGeometry(QWidget* widget, const QRect& to, double seconds,
                                std::function<void()> then = {});

    // Drives `step` with values from `from` to `to`; context ends the animation early
    // when it is destroyed (then `then` does not run).
    static void animateValue(QObject* context, double from, double to, double seconds,
                             std::function<void(double)> step, std::function<void()> then = {});

    // Turns widget over from the right: it narrows to its vertical centre line, `change`
    // runs at the halfway point (set the other side's content there), then it widens back.
    static void flipFromRight(QWidget* widget, double seconds, std::function<void()> change,
                              std::function<void()> then = {});
};
