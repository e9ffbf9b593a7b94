#pragma once

#include <chrono>
#include <functional>

// Waits on the main thread for an asynchronous store call, in a local event loop that takes
// no user input, so the window cannot act while a screen waits for its answer.
class BlockingWait
{
public:
    using Finish = std::function<void()>;

    // Calls start with a function to call when the work is done, then waits for that call or
    // for the time-out. Returns false on time-out; a late finish call is then harmless.
    static bool run(std::chrono::milliseconds timeout, const std::function<void(Finish)>& start);
};
