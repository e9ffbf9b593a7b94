#include "server/http/ReadFiber.h"

#include "server/http/FiberStacks.h"
#include "server/http/LogText.h"
#include "server/http/ReadFibers.h"
#include "server/http/SanitizerFiberSwitch.h"
#include "server/http/WorkerPool.h"
#include "server/log/ServerLog.h"
#include "server/storage/StorageError.h"

#include <boost/asio/bind_executor.hpp>
#include <exception>
#include <poll.h>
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
    registry_.forget(this);
}

void ReadFiber::start()
{
    fiber_ = boost::context::fiber(
        std::allocator_arg, FiberStacks::Allocator(registry_.stacks(), &stack_),
        [this](boost::context::fiber&& caller) {
            SanitizerFiberSwitch::arrived(nullptr, &callerStackBottom_, &callerStackSize_);
            caller_ = std::move(caller);
            runCall();
            SanitizerFiberSwitch::leaving(nullptr, callerStackBottom_, callerStackSize_);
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
        ServerLog::error("a read's call failed: " + LogText::printable(error.what()));
    }
    call_ = nullptr;
}

void ReadFiber::endWait()
{
    if (place_ == Place::WaitingOnLoop && fiber_) {
        loopStopped_ = true;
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
    const std::uint64_t wait = ++waits_;
    try {
        auto& registration = registry_.sockets()->registrationOf(socket, executor_);
        // The wait's end runs on the strand, which this fiber holds until it steps aside.
        registration.async_wait(
            type, net::bind_executor(
                      executor_, [self = shared_from_this(), wait](boost::system::error_code) {
                          if (self->place_ == Place::WaitingOnLoop && self->waits_ == wait) {
                              // An error shows again on the socket itself.
                              self->place_ = Place::Loop;
                              self->resume();
                          }
                      }));
        // The loop reports a socket that becomes ready, not one that was ready before the
        // wait was armed: that one is looked at here.
        if (isReady(socket, type)) {
            ++waits_; // the armed wait ends ignored
            registration.cancel();
            return;
        }
    } catch (const boost::system::system_error& error) {
        throw storage::StorageError(std::string("cannot wait for the database: ") + error.what());
    }
    place_ = Place::WaitingOnLoop;
    stepAside(nullptr);
    if (loopStopped_) {
        throw storage::StorageError("the server stopped while a read waited for the database");
    }
}

bool ReadFiber::isReady(int socket, net::posix::descriptor_base::wait_type type)
{
    pollfd polled{
        socket,
        static_cast<short>(type == net::posix::descriptor_base::wait_read ? POLLIN : POLLOUT), 0};
    // An error or a hang-up counts as ready: what follows sees it on the socket.
    return ::poll(&polled, 1, 0) != 0;
}

std::weak_ptr<storage::ReadWait::Sockets> ReadFiber::sockets() const
{
    return registry_.sockets();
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
        void* fakeStack = nullptr;
        SanitizerFiberSwitch::leaving(&fakeStack, static_cast<char*>(stack_.sp) - stack_.size,
                                      stack_.size);
        fiber_ = std::move(fiber_).resume();
        SanitizerFiberSwitch::arrived(fakeStack, nullptr, nullptr);
    }
    if (auto then = std::exchange(onSuspended_, nullptr)) {
        then();
    }
}

void ReadFiber::stepAside(std::function<void()> then)
{
    onSuspended_ = std::move(then);
    void* fakeStack = nullptr;
    SanitizerFiberSwitch::leaving(&fakeStack, callerStackBottom_, callerStackSize_);
    caller_ = std::move(caller_).resume();
    // The thread that resumes it may be another than the one it left.
    SanitizerFiberSwitch::arrived(fakeStack, &callerStackBottom_, &callerStackSize_);
}

} // namespace quillora::server
