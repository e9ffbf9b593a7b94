#pragma once

#include "server/engine/Batch.h"
#include "server/rules/ClassroomTies.h"

#include <cstddef>
#include <vector>

namespace quillora::server {

// Who may make which write in a class's store, judged for a whole batch on the store as it
// is before the batch. A teacher writes the tasks and rewards of the own class and hands
// tasks out and gives or takes points; a student joins a class for themself (with the
// copies for themself and the own parent), marks the own copies, chooses and claims
// rewards. Points are never written by a client: the store moves them as it settles the
// batch (ClassroomSettlement), which also checks what the batch leaves behind.
class ClassroomWrites
{
public:
    ClassroomWrites(ClassroomTies& ties, const Batch& batch);

    // A copy whose flag the batch flips, by its place in the batch.
    struct Flip
    {
        std::size_t write = 0;
        bool completed = false;
    };

    // Throws forbidden at the first write the caller may not make.
    void check();
    // The flips that check() found, for the store to move their points.
    const std::vector<Flip>& flips() const { return flips_; }

    static constexpr std::int64_t maxAward = 1000;
    static constexpr std::size_t maxAwardTitleBytes = 320;

private:
    using Write = Batch::Write;

    void checkCreate(const Write& write);
    void checkUpdate(const Write& write, const storage::StoredRecord& stored);
    void checkDelete(const storage::StoredRecord& stored);

    void createCopy(const Write& write);
    void createMembership(const Write& write);
    void createLink(const Write& write);
    void createAward(const Write& write);
    void noteFlip(std::size_t index, const Write& write, const storage::StoredRecord& stored);
    void updateUser(const Write& write);
    void updateReward(const Write& write, const storage::StoredRecord& reward);
    void updateMembership(const Write& write, const storage::StoredRecord& membership);

    // The batch is the caller's join of the class: its membership and its relation.
    bool joins(const std::string& classId) const;
    bool isSelf(const std::optional<std::string>& userId) const;
    void requireTeacher(const std::optional<std::string>& classId, const char* what);

    ClassroomTies& ties_;
    const Batch& batch_;
    std::vector<Flip> flips_;
};

} // namespace quillora::server
