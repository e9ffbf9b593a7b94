/*
 * Measures how late a repeating timer fires: 350 ms between two ticks counts as 250 ms late.
 */
#include "EventLoopWatch.h"

#include <algorithm>

EventLoopWatch::EventLoopWatch()
{
    tick.setInterval(intervalMs);
    QObject::connect(&tick, &QTimer::timeout, [this] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - lastTick - intervalMs);
        lastTick = now;
    });
    clock.start();
    tick.start();
}
