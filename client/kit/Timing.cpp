/*
 * Divides app-time durations by one shared speed factor, read when a timer starts, so a later
 * setSpeed() leaves running timers unchanged.
 */
#include "kit/Timing.h"

#include <cmath>

namespace {
double currentSpeed = 1.0;
}

void Timing::setSpeed(double speed)
{
    if (speed > 0) {
        currentSpeed = speed;
    }
}

double Timing::speed()
{
    return currentSpeed;
}

int Timing::scaledMilliseconds(double seconds)
{
    if (seconds <= 0) {
        return 0;
    }
    // Rounds to nearest: 0.25 s at speed 100 is 2.5, giving 3 ms.
    return static_cast<int>(std::lround(seconds * 1000.0 / currentSpeed));
}

QTimer* Timing::after(double seconds, QObject* context, std::function<void()> fn)
{
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
        // Queued before fn, which may destroy context and this timer with it.
        timer->deleteLater();
        fn();
    });
    timer->start(scaledMilliseconds(seconds));
    return timer;
}
