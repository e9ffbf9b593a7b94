#pragma once

#include "server/http/FiberStacks.h"
#include "server/http/LoopSockets.h"
#include "server/storage/Storage.h"

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace quillora::server {

class ReadFiber;
class WorkerPool;

// The read calls under way as fibers on the event loop (ReadFiber), so that the server
// can end those still waiting on the database when its loop stops, with what they share:
// their stacks and the database sockets' registrations with the loop.
class ReadFibers
{
public:
    ReadFibers(storage::Storage& storage, WorkerPool& blockingPool)
        : storage_(storage), blockingPool_(blockingPool)
    {}

    // Whether a read may start as a fiber now: where it could only move to a worker to
    // wait for a connection to the database, it goes to the workers at once.
    bool hasRoom() { return storage_.canReadWithoutThreadNow(); }

    // Runs `call` as a fiber on the connection's strand `executor`; call on that strand.
    void start(boost::asio::any_io_executor executor, std::function<void()> call);
    // Ends, on this thread, every call still waiting on the loop: their waits fail. Call
    // once the loop's threads are joined.
    void endWaits();
    void forget(const ReadFiber* fiber);
    FiberStacks& stacks() { return stacks_; }
    const std::shared_ptr<LoopSockets>& sockets() const { return sockets_; }
    // Lets go of the database sockets' registrations with the loop; call after
    // endWaits(), before the loop goes.
    void forgetSockets() { sockets_->forgetAll(); }

private:
    storage::Storage& storage_;
    WorkerPool& blockingPool_;
    FiberStacks stacks_;
    std::shared_ptr<LoopSockets> sockets_ = std::make_shared<LoopSockets>();
    std::mutex mutex_;
    std::unordered_map<const ReadFiber*, std::weak_ptr<ReadFiber>> live_;
};

} // namespace quillora::server
