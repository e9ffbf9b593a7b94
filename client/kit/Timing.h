#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// Every delay and animation of the app runs through here, so one speed setting
// can make the whole app fast (tests) or real-time (users).
class Timing
{
public:
    // 1.0 is real time; 100.0 makes a 2-second hold last 20 ms. Values <= 0 are ignored.
    static void setSpeed(double speed);
    static double speed();

    // A duration in seconds of app time, as real milliseconds at the current speed.
    static int scaledMilliseconds(double seconds);

    // Runs fn once, seconds (app time) from now, unless context is destroyed first.
    // The returned timer belongs to context; stop() it to cancel.
    static QTimer* after(double seconds, QObject* context, std::function<void()> fn);
};
