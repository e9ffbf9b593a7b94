/*
 * Starts read fibers and keeps weak references to them, so that those still waiting can be ended
 * at shutdown. A fiber's destructor calls forget, which takes the mutex, so fibers are run and let
 * go only while it is not held.
 */
#include "server/http/ReadFibers.h"

#include "server/http/ReadFiber.h"

#include <vector>

namespace quillora::server {

void ReadFibers::start(boost::asio::any_io_executor executor, std::function<void()> call)
{
    auto fiber =
        std::make_shared<ReadFiber>(std::move(executor), blockingPool_, std::move(call), *this);
    {
        std::lock_guard lock(mutex_);
        live_.emplace(fiber.get(), fiber);
    }
    fiber->start();
}

void ReadFibers::endWaits()
{
    std::vector<std::shared_ptr<ReadFiber>> waiting;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, fiber] : live_) {
            // A fiber whose last owner has gone, but whose destructor has not yet reached forget,
            // gives null here.
            if (auto alive = fiber.lock()) {
                waiting.push_back(std::move(alive));
            }
        }
    }
    for (const auto& fiber : waiting) {
        fiber->endWait();
    }
}

void ReadFibers::forget(const ReadFiber* fiber)
{
    std::lock_guard lock(mutex_);
    live_.erase(fiber);
}

} // namespace quillora::server
