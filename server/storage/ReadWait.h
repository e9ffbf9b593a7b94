#pragma once

#include <memory>

namespace quillora::server::storage {

// How a read waits for its database without holding its thread: a read that runs on an
// event loop's thread (as a fiber) sets one for as long as it runs there; a read without
// one waits the ordinary way, blocking its thread. A storage whose reads can wait this
// way says so (Storage::canReadWithoutThreadNow).
class ReadWait
{
public:
    virtual ~ReadWait() = default;

    // Return once `socket` can be read from, or written to; the thread serves others
    // meanwhile. Throw StorageError when the wait cannot end (the server is stopping).
    virtual void untilReadable(int socket) = 0;
    virtual void untilWritable(int socket) = 0;
    // Where this wait keeps the sockets it waited on registered, for the next waits.
    class Sockets
    {
    public:
        virtual ~Sockets() = default;
        // Drops what is kept for `socket`; its owner calls this before closing it.
        virtual void forget(int socket) = 0;
    };
    virtual std::weak_ptr<Sockets> sockets() const = 0;

    // Goes on on a thread that may block, for what cannot be waited on here (a
    // connection to open, all of them taken, a commit to wait for). Afterwards current()
    // is null.
    virtual void moveToBlockingThread() = 0;

    // The wait of the read running on this thread; null on a thread that may block.
    static ReadWait* current();

    // Makes `wait` the current one on this thread while it lives.
    class Scope
    {
    public:
        explicit Scope(ReadWait* wait);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ReadWait* outer_;
    };
};

} // namespace quillora::server::storage
