#pragma once

#include "ClassroomAction.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

// What a school's store must hold of one class, in the simplest terms: each membership's
// balance, chosen reward and ledger, the tasks, each copy's flag and the points it holds,
// and who claimed each reward. apply() is the whole of the points rules: a copy earns at
// most its task's points, un-marking takes back what it holds but never below 0, a claim
// costs the price, a deduction stops at 0. The model test compares it with the store
// after every step.
class ClassroomModel
{
public:
    using CopyKey = ClassroomAction::CopyKey;

    static constexpr std::int64_t prices[] = {3, 8};

    struct Task
    {
        std::int64_t points = 0;
        bool forStudents = false;
        bool forParents = false;
        bool operator==(const Task&) const = default;
    };

    struct Copy
    {
        bool completed = false;
        std::int64_t held = 0;
        bool operator==(const Copy&) const = default;
    };

    struct Member
    {
        std::int64_t balance = 0;
        int desired = -1; // the chosen reward, -1 for none
        // Each entry's reason and amount; entries written together have no order.
        std::multiset<std::pair<std::string, std::int64_t>> ledger;
        bool operator==(const Member&) const = default;
    };

    std::map<int, Member> members; // by student
    std::map<int, Task> tasks;     // by number
    std::map<CopyKey, Copy> copies;
    std::map<int, std::set<int>> claimers; // by reward

    // Does to the model what the store must do with `action`, and answers the status the
    // store must give: that of the app's last request, or 0 when the app finds nothing to
    // do (a student who is a member already).
    int apply(const ClassroomAction& action);

    bool operator==(const ClassroomModel&) const = default;
    std::string describe() const;

private:
    int join(int student);
    int addTask(const ClassroomAction& action);
    int mark(const CopyKey& key, bool seen);
    int claim(int student, int reward);
    int award(int student, std::int64_t amount);
    int deleteTask(int task);
    void giveDueCopies(int task, int student);
    static void move(Member& member, std::int64_t amount, const std::string& reason);
};
