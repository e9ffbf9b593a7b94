#pragma once

#include "server/storage/ReadWait.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace quillora::server {

// The database sockets that read fibers wait on, each registered with an event loop once
// and kept for the next waits: registering for every wait would cost four system calls
// where the wait itself costs none. A socket is registered with each loop whose fibers wait
// on it, so that its readiness wakes the thread that waits, not another loop's thread that
// would then have to hand it over. The connection that owns a socket has it forgotten
// before closing it, so that the number, once reused, is not taken for the old socket.
class LoopSockets : public storage::ReadWait::Sockets
{
public:
    // The registration of `socket` with `executor`'s loop, made the first time. The caller
    // alone may use it until the socket's owner forgets it.
    boost::asio::posix::stream_descriptor&
    registrationOf(int socket, const boost::asio::any_io_executor& executor);
    void forget(int socket) override;
    // Forgets every socket; call before the loop goes, once no fiber waits on it.
    void forgetAll();

private:
    using Registration = std::unique_ptr<boost::asio::posix::stream_descriptor>;
    static void release(Registration& registration);

    // Per socket, one registration for each loop.
    using Registrations = std::unordered_map<const void*, Registration>;

    std::mutex mutex_;
    std::unordered_map<int, Registrations> registrations_;
};

} // namespace quillora::server
