#include "server/http/ReadFiber.h"

#include "server/http/FiberStacks.h"
#include "server/http/LogText.h"
#include "server/http/ReadFibers.h"
#include "server/http/WorkerPool.h"
#include "server/storage/StorageError.h"

#include <boost/asio/bind_executor.hpp>
#include <cstdio>
#include <exception>
#include <utility>

namespace quillora::server {

namespace net = boost::asio;

ReadFiber::ReadFiber(net::any_io_executor executor, WorkerPool& blockingPool,
                     std::function<void()> call, ReadFibers& registry)
    : executor_(std::move(executor)), blockingPool_(blockingPool), registry_(registry),
      call_(std::move(call))
{}

ReadFiber::~ReadFiber()
{
    releaseSocket();
    registry_.forget(this);
}

void ReadFiber::start()
{
    fiber_ = boost::context::fiber(std::allocator_arg, FiberStacks::Allocator(registry_.stacks()),
                                   [this](boost::context::fiber&& caller) {
                                       caller_ = std::move(caller);
                                       runCall();
                                       return std::move(caller_);
                                   });
    resume();
}

void ReadFiber::runCall() noexcept
{
    // A call answers its own failures; one that throws anyway must not end the process,
    // which an exception leaving a fiber would.
    try {
        call_();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "a read's call failed: %s\n",
                     LogText::printable(error.what()).c_str());
    }
    call_ = nullptr;
}

void ReadFiber::endWait()
{
    if (place_ == Place::WaitingOnLoop && fiber_) {
        loopStopped_ = true;
        releaseSocket();
        place_ = Place::BlockingThread;
        resume();
    }
}

void ReadFiber::untilReadable(int socket)
{
    untilReady(socket, net::posix::descriptor_base::wait_read);
}

void ReadFiber::untilWritable(int socket)
{
    untilReady(socket, net::posix::descriptor_base::wait_write);
}

void ReadFiber::untilReady(int socket, net::posix::descriptor_base::wait_type type)
{
    // The wait's end runs on the strand, which this fiber holds until it steps aside.
    try {
        socket_.emplace(executor_, socket);
        socket_->async_wait(type, net::bind_executor(executor_, [self = shared_from_this()](
                                                                    boost::system::error_code) {
                                if (self->place_ == Place::WaitingOnLoop) {
                                    // An error shows again on the socket itself.
                                    self->releaseSocket();
                                    self->place_ = Place::Loop;
                                    self->resume();
                                }
                            }));
    } catch (const boost::system::system_error& error) {
        releaseSocket();
        throw storage::StorageError(std::string("cannot wait for the database: ") + error.what());
    }
    place_ = Place::WaitingOnLoop;
    stepAside(nullptr);
    if (loopStopped_) {
        throw storage::StorageError("the server stopped while a read waited for the database");
    }
}

void ReadFiber::moveToBlockingThread()
{
    stepAside([this] {
        place_ = Place::BlockingThread;
        blockingPool_.post([self = shared_from_this()] { self->resume(); });
    });
}

void ReadFiber::resume()
{
    {
        storage::ReadWait::Scope scope(place_ == Place::BlockingThread ? nullptr : this);
        fiber_ = std::move(fiber_).resume();
    }
    if (auto then = std::exchange(onSuspended_, nullptr)) {
        then();
    }
}

void ReadFiber::stepAside(std::function<void()> then)
{
    onSuspended_ = std::move(then);
    caller_ = std::move(caller_).resume();
}

void ReadFiber::releaseSocket()
{
    if (socket_) {
        // The socket is the database connection's: it stays open.
        socket_->release();
        socket_.reset();
    }
}

} // namespace quillora::server
