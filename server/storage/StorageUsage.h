#pragma once

#include <cstddef>

namespace quillora::server::storage {

// How busy a storage's connections are at one moment, for the operator's figures.
struct StorageUsage
{
    std::size_t readsInUse = 0;    // reading connections that a read holds
    std::size_t readsWaiting = 0;  // reads that wait for a reading connection to be free
    std::size_t writesPending = 0; // writes queued or committing
    bool readWouldWait = false;    // whether a read begun now would wait for a connection
};

} // namespace quillora::server::storage
