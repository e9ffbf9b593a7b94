/*
 * Registrations are kept by socket, then by loop, under one mutex. registrationOf adds them as
 * fibers ask. forget and forgetAll move entries out under the lock and release the descriptors
 * after it, so that other lookups need not wait.
 */
#include "server/http/LoopSockets.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

namespace quillora::server {

boost::asio::posix::stream_descriptor&
LoopSockets::registrationOf(int socket, const boost::asio::any_io_executor& executor)
{
    // The address of the execution context stands for the loop, so strands of one io_context share
    // a registration.
    const void* loop = &boost::asio::query(executor, boost::asio::execution::context);
    std::lock_guard lock(mutex_);
    Registration& registration = registrations_[socket][loop];
    // Null when new, or when an earlier construction threw: the next call tries again.
    if (!registration) {
        registration = std::make_unique<boost::asio::posix::stream_descriptor>(executor, socket);
    }
    return *registration;
}

void LoopSockets::forget(int socket)
{
    Registrations forgotten;
    {
        std::lock_guard lock(mutex_);
        const auto it = registrations_.find(socket);
        if (it == registrations_.end()) {
            return;
        }
        forgotten = std::move(it->second);
        registrations_.erase(it);
    }
    for (auto& [loop, registration] : forgotten) {
        release(registration);
    }
}

void LoopSockets::forgetAll()
{
    std::unordered_map<int, Registrations> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(registrations_);
    }
    for (auto& [socket, perLoop] : all) {
        for (auto& [loop, registration] : perLoop) {
            release(registration);
        }
    }
}

void LoopSockets::release(Registration& registration)
{
    // The socket is its connection's: it stays open.
    if (registration) {
        // This also cancels pending waits; without it the descriptor's destructor would close the
        // socket.
        registration->release();
    }
}

} // namespace quillora::server
