#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace quillora::server {

// How callers were tied to classes and people when a read last looked, kept between calls so
// that a read need not look the ties up again. What is kept depends only on classes,
// memberships, parent links and users; every write of those kinds that this server makes
// drops all of it once it has ended, and before its caller learns of it. A write by another
// server over the same PostgreSQL database is not seen here: what is kept is therefore used
// for `lifetime` at most, which bounds how long such a write goes unnoticed.
class ClassroomTiesCache
{
public:
    using Ids = std::set<std::string>;

    // The ties of one caller that reads have looked up so far; what none has looked up yet
    // is null.
    struct Known
    {
        std::shared_ptr<const Ids> taught, joined, children, parents, childrenClasses, people;
    };

    static constexpr std::chrono::milliseconds lifetime{1'000};
    // Callers kept at most; past it everything kept is dropped and kept anew.
    static constexpr std::size_t maxCallers = 4096;

    // Counts the writes that dropped what was kept. A read takes it before its snapshot
    // begins: what it keeps is then known to hold every write counted up to there.
    std::uint64_t stamp() const { return stamp_.load(std::memory_order_acquire); }
    // What a read that took `stamp` may use of `userId`'s ties: what a read that took the
    // same stamp kept, within the lifetime, or nothing.
    std::shared_ptr<const Known> find(const std::string& userId, std::uint64_t stamp);
    void keep(const std::string& userId, std::uint64_t stamp, std::shared_ptr<const Known> known);
    // Drops all that was kept; called once a write that may change ties has ended.
    void drop();

private:
    using Clock = std::chrono::steady_clock;
    struct Entry
    {
        std::shared_ptr<const Known> known;
        std::uint64_t stamp;
        Clock::time_point keptAt;
    };

    std::atomic<std::uint64_t> stamp_ = 1;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace quillora::server
