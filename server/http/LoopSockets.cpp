/*
 * Keeps one event-loop registration per socket number, made on first use and handed out again
 * until it is forgotten. The mutex guards the map alone: forgetting takes entries out under it and
 * releases them after unlocking.
 */
#include "server/http/LoopSockets.h"

namespace quillora::server {

boost::asio::posix::stream_descriptor&
LoopSockets::registrationOf(int socket, const boost::asio::any_io_executor& executor)
{
    std::lock_guard lock(mutex_);
    Registration& registration = registrations_[socket];
    // A null entry was just inserted, or was left behind when making its descriptor threw.
    if (!registration) {
        registration = std::make_unique<boost::asio::posix::stream_descriptor>(executor, socket);
    }
    return *registration;
}

void LoopSockets::forget(int socket)
{
    Registration forgotten;
    {
        std::lock_guard lock(mutex_);
        const auto it = registrations_.find(socket);
        if (it == registrations_.end()) {
            return;
        }
        forgotten = std::move(it->second);
        registrations_.erase(it);
    }
    release(forgotten);
}

void LoopSockets::forgetAll()
{
    std::unordered_map<int, Registration> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(registrations_);
    }
    for (auto& [socket, registration] : all) {
        release(registration);
    }
}

void LoopSockets::release(Registration& registration)
{
    // The socket is its connection's: it stays open.
    if (registration) {
        // Also ends a pending wait with an aborted error. Without this call the descriptor's
        // destructor would close the socket.
        registration->release();
    }
}

} // namespace quillora::server
