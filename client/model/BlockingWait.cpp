/*
 * Turns a callback-style call into a blocking one by running a nested event loop until the
 * callback or a timer quits it.
 */
#include "model/BlockingWait.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>

namespace {

class WaitState
{
public:
    bool finished = false;
    QEventLoop* loop = nullptr;
};

} // namespace

bool BlockingWait::run(std::chrono::milliseconds timeout, const std::function<void(Finish)>& start)
{
    // Shared with the callback, which may outlive this call after a time-out.
    auto state = std::make_shared<WaitState>();
    start([state] {
        state->finished = true;
        if (state->loop) {
            state->loop->quit();
        }
    });
    // start may finish synchronously, before any loop exists to quit.
    if (state->finished) {
        return true;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    state->loop = &loop;
    timer.start(timeout);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop dies on return, so a late callback must find no pointer to it.
    state->loop = nullptr;
    return state->finished;
}
