#pragma once

#include "server/engine/Batch.h"
#include "server/rules/ClassroomTies.h"

#include <cstddef>
#include <set>

namespace quillora::server {

// Who may make which write in a class's store, judged for a whole batch on the store as it
// is before the batch. A teacher writes the tasks and rewards of the own class and hands
// tasks out; a student joins a class for themself (with the copies for themself and the
// own parent), marks the own copies, chooses and claims rewards; points move only by the
// task's points with the copy whose flag flips, or by the reward's price with its claim.
class ClassroomWrites
{
public:
    ClassroomWrites(ClassroomTies& ties, const Batch& batch);

    // Throws forbidden at the first write the caller may not make.
    void check();

private:
    using Write = Batch::Write;

    void checkCreate(const Write& write);
    void checkUpdate(const Write& write, const storage::StoredRecord& stored);
    void checkDelete(const storage::StoredRecord& stored);

    void createCopy(const Write& write);
    void createMembership(const Write& write);
    void createLink(const Write& write);
    void updateUser(const Write& write);
    void updateReward(const Write& write, const storage::StoredRecord& reward);
    void updateMembership(const Write& write, const storage::StoredRecord& membership);
    void claim(const Write& write, const storage::StoredRecord& membership);
    void completion(const Write& write, const storage::StoredRecord& membership);

    // The batch is the caller's join of the class: its membership and its relation.
    bool joins(const std::string& classId) const;
    bool claims(const std::string& rewardId);
    bool isSelf(const std::optional<std::string>& userId) const;
    void requireTeacher(const std::optional<std::string>& classId, const char* what);

    ClassroomTies& ties_;
    const Batch& batch_;
    // Copies whose flag has moved points already: one flip, one increment.
    std::set<std::size_t> countedCopies_;
};

} // namespace quillora::server
