#pragma once

#include <QObject>
#include <functional>

class StoreError;

// After a write whose answer was lost, what a screen shows may no longer be what the store
// holds. This asks the store quietly, soon at first and then less often, for as long as the
// screen lives, and runs the screen's check (a read again, or the same write under its
// key) on the store's first answer.
class StoreRecheck
{
public:
    StoreRecheck() = delete;

    static constexpr double firstPauseSeconds = 2.0;
    static constexpr double longestPauseSeconds = 30.0;

    static void whenAnswering(QObject* screen, std::function<void()> check);
    // No answer at all, or a store too busy to give one.
    static bool isSilence(const StoreError& error);

private:
    static void askAfter(double pause, QObject* screen, std::function<void()> check);
};
