#pragma once

#include "server/storage/ReadWait.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/context/fiber.hpp>
#include <boost/context/stack_context.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillora::server {

class ReadFibers;
class WorkerPool;

// A call that reads run as a fiber on its connection's event-loop thread. Where the read
// waits for the database, the fiber steps aside and the thread serves other connections
// until the database's socket is ready: a read costs no thread switch, and reads to many
// connections are under way from one thread at once. What would block (a connection to
// open, all of them taken) moves the fiber to the storage workers, where it ends as any
// other call.
class ReadFiber : public storage::ReadWait, public std::enable_shared_from_this<ReadFiber>
{
public:
    // `executor` is the connection's strand; every resumption on the loop runs through it.
    ReadFiber(boost::asio::any_io_executor executor, WorkerPool& blockingPool,
              std::function<void()> call, ReadFibers& registry);
    ~ReadFiber() override;
    ReadFiber(const ReadFiber&) = delete;
    ReadFiber& operator=(const ReadFiber&) = delete;

    // Runs the call until it first steps aside or ends; call on the strand.
    void start();
    // For a fiber waiting on a loop that has stopped: its wait throws, and the call ends
    // on this thread. Call only once the loop's threads are joined.
    void endWait();

    void untilReadable(int socket) override;
    void untilWritable(int socket) override;
    std::weak_ptr<Sockets> sockets() const override;
    void moveToBlockingThread() override;

private:
    enum class Place
    {
        Loop,
        WaitingOnLoop,
        BlockingThread
    };

    void runCall() noexcept;
    void untilReady(int socket, boost::asio::posix::descriptor_base::wait_type type);
    // Runs the fiber until it steps aside or ends, then what it asked for on leaving.
    void resume();
    // Suspends the fiber; `then` runs once it is suspended, on the thread that resumed it.
    void stepAside(std::function<void()> then);
    // Whether `socket` is ready now, without waiting.
    static bool isReady(int socket, boost::asio::posix::descriptor_base::wait_type type);

    boost::asio::any_io_executor executor_;
    WorkerPool& blockingPool_;
    ReadFibers& registry_;
    std::function<void()> call_;
    boost::context::fiber fiber_;             // the call, until it ends
    boost::context::fiber caller_;            // inside the fiber: the context that resumed it
    boost::context::stack_context stack_;     // the fiber's
    const void* callerStackBottom_ = nullptr; // the stack of the thread that resumed it last
    std::size_t callerStackSize_ = 0;
    std::function<void()> onSuspended_;
    std::uint64_t waits_ = 0; // numbers the waits, so that a cancelled one's end is ignored
    Place place_ = Place::Loop;
    bool loopStopped_ = false;
};

} // namespace quillora::server
