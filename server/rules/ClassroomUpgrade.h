#pragma once

#include "server/storage/StorageWriter.h"

namespace quillora::server {

// Brings a store from before the points ledger up to it, once: each membership's balance
// becomes an opening entry, each completed copy holds its task's points (so that
// un-marking takes them back), and each past claim gets its entry, of 0 points since its
// price is in the opening balance already.
class ClassroomUpgrade
{
public:
    static void run(storage::StorageWriter& writer);

    // The event that says the store keeps its ledger.
    static constexpr const char* ledgerKept = "ledgerKept";
};

} // namespace quillora::server
