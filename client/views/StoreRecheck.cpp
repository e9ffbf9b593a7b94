/*
 * Polls the store with a count until something other than silence comes back, then runs the check
 * and stops. askAfter schedules itself again after a silent answer, doubling the pause up to the
 * limit: 2, 4, 8, 16, then 30 seconds each time.
 */
#include "views/StoreRecheck.h"

#include "kit/Timing.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "model/StoreError.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>

void StoreRecheck::whenAnswering(QObject* screen, std::function<void()> check)
{
    askAfter(firstPauseSeconds, screen, std::move(check));
}

bool StoreRecheck::isSilence(const StoreError& error)
{
    static const QStringList silent{QStringLiteral("network"), QStringLiteral("timeout"),
                                    QStringLiteral("unavailable"),
                                    QStringLiteral("too_many_requests")};
    // An error that leaves the outcome unknown counts as silence whatever its code; the list is
    // consulted just for a real error.
    return error.leavesOutcomeUnknown() || (error && silent.contains(error.code()));
}

void StoreRecheck::askAfter(double pause, QObject* screen, std::function<void()> check)
{
    Timing::after(pause, screen, [pause, screen, check = std::move(check)] {
        // The timer is tied to the screen, but the count is not, so the screen may go while the
        // answer is awaited.
        QPointer<QObject> guarded = screen;
        // A count asks the least of the store; any answer, a refusal too, means it answers.
        ObjectStore::shared().countAll(
            Query(Kind::Class), [guarded, pause, check](int, StoreError error) {
                if (!guarded) {
                    return;
                }
                if (isSilence(error)) {
                    askAfter(std::min(pause * 2, longestPauseSeconds), guarded, check);
                    return;
                }
                check();
            });
    });
}
