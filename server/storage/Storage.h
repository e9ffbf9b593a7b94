#pragma once

#include "server/storage/StorageReader.h"
#include "server/storage/StorageUsage.h"
#include "server/storage/StorageWriter.h"

#include <exception>
#include <functional>
#include <mutex>

namespace quillora::server::storage {

// The store's persistence, behind which each backend keeps its own SQL dialect. Every
// call may be made from many threads at once; an exception thrown by a read's or a
// write's work is that call's failure.
class Storage
{
public:
    using Work = std::function<void(StorageWriter&)>;
    // Learns how a submitted write ended: without a failure once it is durable.
    using Committed = std::function<void(std::exception_ptr failure)>;

    virtual ~Storage() = default;

    // Runs `work` over one consistent snapshot, and returns once it has run.
    virtual void read(const std::function<void(StorageReader&)>& work) = 0;
    // Whether a read() begun now would wait for the database through the thread's
    // ReadWait, where it has one, instead of blocking the thread: only a storage that can,
    // and with a connection free for it.
    virtual bool canReadWithoutThreadNow() { return false; }

    // Queues `work` to run atomically and returns at once, so that no caller's thread
    // waits for a disk sync. `committed` is called exactly once, on one of the storage's
    // own threads, when the write is durable or has failed (its work threw, or the commit
    // failed; then nothing of it was kept). It must be quick and never wait on the
    // storage. Throws StorageError, without calling `committed`, once the storage is
    // shutting down.
    virtual void submitWrite(Work work, Committed committed) = 0;

    // Returns once every write submitted before has ended and its `committed` returned.
    virtual void finishWrites() = 0;

    // As the server stops: ends the database calls running now and fails each call that
    // starts after, as timed out, so that no caller waits on the database any longer.
    virtual void cancelCalls() {}

    // How busy its connections are now; cheap enough for every scrape of the figures.
    virtual StorageUsage usage() = 0;

    // Runs `work` atomically and returns once its writes are durable; rethrows its
    // failure. For tools, set-up and rare writes, where a waiting thread costs little; a
    // read's fiber moves to a thread that may block first.
    void write(const Work& work);

    // Learns that the change log may have grown: after each write that committed here, on
    // the storage's thread before the write's own `committed`, and, where several servers
    // share the database, when another server's did. It must be quick and never wait on
    // the storage.
    virtual void setChangeListener(std::function<void()> changed);

protected:
    // `committed`, after telling the change listener of a write that committed.
    Committed announcing(Committed committed);
    void tellChanged();

private:
    std::mutex listenerMutex_;
    std::function<void()> changed_;
};

} // namespace quillora::server::storage
