/*
 * Keeps callers' ties under one mutex, usable only while the stamp they were kept with is current.
 */
#include "server/rules/ClassroomTiesCache.h"

namespace quillora::server {

std::shared_ptr<const ClassroomTiesCache::Known> ClassroomTiesCache::find(const std::string& userId,
                                                                          std::uint64_t stamp)
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(userId);
    // An entry exactly 1000 ms old still serves; an older one does not.
    if (it == entries_.end() || it->second.stamp != stamp || stamp != stamp_.load() ||
        now - it->second.keptAt > lifetime) {
        return nullptr;
    }
    return it->second.known;
}

void ClassroomTiesCache::keep(const std::string& userId, std::uint64_t stamp,
                              std::shared_ptr<const Known> known)
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // A write that ended since the read began may be missing from what it found.
    if (stamp != stamp_.load()) {
        return;
    }
    // Replacing a caller's own entry adds nothing, so a full map is cleared only for a new caller.
    if (entries_.size() >= maxCallers && !entries_.count(userId)) {
        entries_.clear();
    }
    entries_.insert_or_assign(userId, Entry{std::move(known), stamp, now});
}

void ClassroomTiesCache::drop()
{
    std::lock_guard lock(mutex_);
    // Raised under the lock, so keep() cannot pass its stamp check and then insert old ties after
    // the clear.
    stamp_.fetch_add(1, std::memory_order_acq_rel);
    entries_.clear();
}

} // namespace quillora::server
