#pragma once

#include <QElapsedTimer>
#include <QTimer>

// Watches the event loop while a test waits for the store: a 100 ms timer that notes how
// late it fired at worst. A window that blocked for a store call would hold it up for the
// whole wait.
class EventLoopWatch
{
public:
    static constexpr int intervalMs = 100;

    EventLoopWatch();
    void stop() { tick.stop(); }
    // The longest a tick came after it was due, in milliseconds.
    qint64 worstLatenessMs() const { return worst; }
    qint64 elapsedMs() const { return clock.elapsed(); }

private:
    QElapsedTimer clock;
    QTimer tick;
    qint64 lastTick = 0;
    qint64 worst = 0;
};
