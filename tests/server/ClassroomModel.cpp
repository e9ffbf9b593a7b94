/*
 * Predicts in memory what the store should hold and which status it should answer for each action.
 * apply() hands an action to one rule, which either changes members, tasks, copies and claimers or
 * returns a refusal and leaves them as they were. ClassroomDriver::read() fills the same type from
 * storage, so both sides can be compared. Balances change together with a ledger entry, in move()
 * or award(), which keeps each balance equal to the sum of its ledger.
 */
#include "ClassroomModel.h"

#include <algorithm>
#include <sstream>

using Type = ClassroomAction::Type;

int ClassroomModel::apply(const ClassroomAction& action)
{
    switch (action.type) {
    case Type::Join:
        return join(action.person);
    case Type::AddTask:
        return addTask(action);
    case Type::Mark:
        return mark(action.copy, action.seen);
    case Type::Choose:
        members.at(action.person).desired = action.reward;
        return 200;
    case Type::Claim:
        return claim(action.person, action.reward);
    case Type::Award:
        return award(action.person, action.amount);
    case Type::DeleteTask:
        return deleteTask(action.task);
    // Refused whole, whatever the store holds.
    case Type::FlipTwice:
        return 400;
    case Type::SecondCopy:
        return 409;
    case Type::CopyForOutsider:
    case Type::Increment:
    case Type::UnchosenClaim:
    case Type::OthersCopy:
        return 403;
    }
    return 500;
}

int ClassroomModel::join(int student)
{
    if (members.count(student)) {
        return 0;
    }
    members[student];
    for (const auto& [number, task] : tasks) {
        giveDueCopies(number, student);
    }
    return 200;
}

int ClassroomModel::addTask(const ClassroomAction& action)
{
    tasks[action.task] = {action.amount, action.forStudents, action.forParents};
    for (const auto& [student, member] : members) {
        giveDueCopies(action.task, student);
    }
    return 200;
}

// Called from both join() and addTask(), so the copies come out the same whichever happens first.
// Indexing creates an unmarked copy where there is none and leaves an existing one alone.
void ClassroomModel::giveDueCopies(int number, int student)
{
    const Task& task = tasks.at(number);
    if (task.forStudents) {
        copies[{number, student, ClassroomAction::People}];
    }
    const int parent = ClassroomAction::firstParentOf(student);
    if (task.forParents && parent != ClassroomAction::People) {
        copies[{number, parent, student}];
    }
}

int ClassroomModel::mark(const CopyKey& key, bool seen)
{
    const auto found = copies.find(key);
    if (found == copies.end() || found->second.completed != seen) {
        return 409; // the check of what the person saw
    }
    Copy& copy = found->second;
    Member& member = members.at(key.member());
    const std::int64_t worth = tasks.at(key.task).points;
    // Unmarking takes back no more than the member still has. With 10 held and a balance of 4 it
    // takes 4 and leaves 6 held, so marking again adds 10 - 6 = 4 rather than another 10.
    const std::int64_t amount =
        seen ? -std::min(copy.held, member.balance) : std::max<std::int64_t>(0, worth - copy.held);
    move(member, amount, seen ? "taskUnmarked" : "taskCompleted");
    copy.held += amount;
    copy.completed = !seen;
    return 200;
}

int ClassroomModel::claim(int student, int reward)
{
    Member& member = members.at(student);
    if (member.desired != reward || member.balance < prices[reward]) {
        return 409; // the check that it is still wanted, or the points are not there
    }
    move(member, -prices[reward], "rewardClaimed");
    // Clearing the choice makes a repeated claim fail with 409 until the student chooses again.
    member.desired = -1;
    claimers[reward].insert(student);
    return 200;
}

int ClassroomModel::award(int student, std::int64_t amount)
{
    Member& member = members.at(student);
    // A deduction stops at a balance of zero: -5 on a balance of 3 becomes -3, and the ledger
    // records the -3.
    const std::int64_t moved = std::max(amount, -member.balance);
    member.balance += moved;
    // The teacher's entry is written even when a deduction finds nothing to take.
    member.ledger.emplace(amount > 0 ? "award" : "deduction", moved);
    return 201;
}

int ClassroomModel::deleteTask(int task)
{
    if (!tasks.erase(task)) {
        return 404;
    }
    // The copies go with their task, but balances and ledgers are untouched, so students keep the
    // points they earned from it.
    std::erase_if(copies, [&](const auto& copy) { return copy.first.task == task; });
    return 200;
}

// A zero amount leaves no ledger entry, for example when a copy is unmarked after its points were
// spent.
void ClassroomModel::move(Member& member, std::int64_t amount, const std::string& reason)
{
    if (amount != 0) {
        member.balance += amount;
        member.ledger.emplace(reason, amount);
    }
}

std::string ClassroomModel::describe() const
{
    const auto name = &ClassroomAction::name;
    std::ostringstream out;
    for (const auto& [student, member] : members) {
        out << "  member " << name(student) << ": " << member.balance << " points, reward "
            << member.desired << ", ledger";
        for (const auto& [reason, amount] : member.ledger) {
            out << " " << reason << " " << amount;
        }
        out << "\n";
    }
    for (const auto& [number, task] : tasks) {
        out << "  task " << number << ": " << task.points << (task.forStudents ? " students" : "")
            << (task.forParents ? " parents" : "") << "\n";
    }
    for (const auto& [key, copy] : copies) {
        out << "  copy of task " << key.task << " for " << name(key.asignee) << "/"
            << name(key.student) << ": " << (copy.completed ? "marked" : "unmarked") << ", holds "
            << copy.held << "\n";
    }
    for (const auto& [reward, students] : claimers) {
        out << "  reward " << reward << " claimed by";
        for (const int student : students) {
            out << " " << name(student);
        }
        out << "\n";
    }
    return out.str();
}
