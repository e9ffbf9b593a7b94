/*
 * Plays a ClassroomAction as HTTP requests under the token of its actor, and reads the resulting
 * store back as a ClassroomModel. run() opens a Session for one action; the longer operations read
 * first, then send a batch whose checks repeat those reads as counts, and start over while the
 * answer is 409. Numbers in actions become record ids through maps that addTask() and read() fill,
 * so read() has to run after a join or hand-out before an action can name the new membership or
 * copy. A mutex guards those maps, and a latch lines up concurrent writes.
 */
#include "ClassroomDriver.h"

#include "ClassroomRequests.h"
#include "server/storage/StorageReader.h"
#include "wire/Reference.h"

#include <latch>
#include <set>
#include <stdexcept>

using nlohmann::json;
using quillora::server::storage::RecordQuery;
using quillora::server::storage::StorageReader;
using quillora::server::storage::StoredRecord;
using Type = ClassroomAction::Type;
using CopyKey = ClassroomAction::CopyKey;

namespace {

constexpr auto ref = &ClassroomRequests::ref;

// The checks key is left out when there are none. Callers may pass {} for the checks, which
// becomes a null json and counts as empty too.
json batch(json checks, json writes)
{
    json body = {{"writes", std::move(writes)}};
    if (!checks.empty()) {
        body["checks"] = std::move(checks);
    }
    return body;
}

// Pairs a query with the number of records it must still match when the batch is applied. The
// retry loops below take a 409 as the sign that such a number has changed.
json check(json query, int count)
{
    return {{"query", std::move(query)}, {"count", count}};
}

} // namespace

// One person's connection to the store. Actions sent together meet before their writes:
// each has read what it needed, and all write at once, on what may no longer be so.
class ClassroomDriver::Session
{
public:
    Session(std::uint16_t port, std::string token, std::latch* together)
        : http_(port), token_(std::move(token)), together_(together)
    {}
    // Covers the paths that never reach write(): a join that finds the student present, a hand-out
    // with nothing missing, a hostile action, or an exception from query(). Without the count
    // here, the other threads would wait in arrive_and_wait() forever.
    ~Session()
    {
        if (together_ && !met_) {
            together_->count_down(); // wrote nothing: the others need not wait for it
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The write an action is for, sent once the actions sent with it are ready to write too.
    HttpTestClient::Response write(const std::string& method, const std::string& target,
                                   const json& body)
    {
        // Only the first write of a session meets the others, because each action is counted once
        // in the latch. The flag is set before the wait so that neither a retry nor the destructor
        // counts again; a retry after a 409 therefore goes out at once.
        if (together_ && !met_) {
            met_ = true;
            together_->arrive_and_wait();
        }
        return call(method, target, body);
    }

    // Sends without touching the latch. Reads go this way, and so do the creation of a task and
    // the hostile requests, none of which wait for the actions run alongside them.
    HttpTestClient::Response call(const std::string& method, const std::string& target,
                                  const json& body)
    {
        return http_.request(method, target, body.dump(),
                             {{"X-Quillora-Application-Id", ServerFixture::applicationId},
                              {"X-Quillora-Client-Key", ServerFixture::clientKey},
                              {"X-Quillora-Session-Token", token_}});
    }

    // A read the app's operation cannot go on without.
    json query(const json& body)
    {
        // A failed read throws instead of returning a status, so it cannot be mistaken for the
        // store's answer to the action. The exception leaves run(), and the session's destructor
        // releases the latch on the way.
        const auto response = call("POST", "/v1/query", body);
        if (response.status != 200) {
            throw std::runtime_error("query " + body.dump() + ": " + response.body);
        }
        return response.json();
    }

private:
    HttpTestClient http_;
    std::string token_;
    // Null when the action runs alone. The latch is borrowed, so it must outlive the session.
    std::latch* together_;
    bool met_ = false;
};

ClassroomDriver::ClassroomDriver(std::uint16_t port, People people, std::string classId,
                                 std::array<std::string, 2> rewardIds)
    : port_(port), people_(std::move(people)), classId_(std::move(classId)),
      rewardIds_(std::move(rewardIds))
{}

int ClassroomDriver::run(const ClassroomAction& action, std::latch* together)
{
    // The session lives until run() returns, so its destructor settles the latch whichever branch
    // is taken.
    Session session(port_, people_[action.actor()].token, together);
    switch (action.type) {
    case Type::Join:
        return join(session, action.person);
    case Type::AddTask:
        return addTask(session, action);
    case Type::Mark:
        // The state asked for is the opposite of the one seen: a copy seen unmarked is to be
        // completed, and the other way round. There is no retry here, so a conflict is returned as
        // the action's result.
        return session
            .write("POST", "/v1/batch",
                   ClassroomRequests::marking(copyId(action.copy), !action.seen))
            .status;
    case Type::Choose:
        return session
            .write("PATCH", "/v1/records/ClassMember/" + membershipId(action.person),
                   {{"set", {{"desiredReward", ref("Reward", rewardIds_[action.reward])}}}})
            .status;
    case Type::Claim: {
        // Only while the membership still wants the reward; the store spends the price.
        const json stillWanted = {{"kind", "ClassMember"},
                                  {"where",
                                   {{"objectId", membershipId(action.person)},
                                    {"desiredReward", ref("Reward", rewardIds_[action.reward])}}}};
        const json claim = {{"update", "Reward"},
                            {"id", rewardIds_[action.reward]},
                            {"addRelation", {{"usersWhoEarned", {user(action.person)}}}}};
        return session.write("POST", "/v1/batch", batch({check(stillWanted, 1)}, {claim})).status;
    }
    case Type::Award:
        return session
            .write("POST", "/v1/records/PointsEntry",
                   {{"data",
                     {{"member", ref("ClassMember", membershipId(action.person))},
                      {"amount", action.amount},
                      {"title", action.amount > 0 ? "Helped a classmate" : "Talked in class"}}}})
            .status;
    case Type::DeleteTask:
        return deleteTask(session, action.task);
    // Every type not listed above goes to hostile(), which throws for one it does not know either.
    default:
        return hostile(session, action);
    }
}

// As the app's join: unless the student is in the class already, the class's tasks and the
// student's first parent, then the membership with the copies due, checked against both.
int ClassroomDriver::join(Session& session, int student)
{
    // These two queries are used twice, for reading and as the batch's checks. The count and limit
    // are therefore added to copies of them, and the checks keep the plain form.
    const json inClass = {{"relatedTo", {{"kind", "Class"}, {"id", classId_}, {"key", "students"}}},
                          {"where", {{"objectId", people_[student].id}}}};
    const json tasksOfClass = {{"kind", "Task"}, {"where", {{"myClass", ref("Class", classId_)}}}};
    // Starting at 409 lets the loop begin. It ends at the first other status, or with 409 after
    // five conflicts in a row.
    int status = 409;
    for (int attempt = 0; attempt < tries && status == 409; ++attempt) {
        json counting = inClass;
        counting["count"] = true;
        // Asked again on each attempt: if a concurrent join of the same student won, the first
        // batch gets a conflict and the next attempt ends here with 0.
        if (session.query(counting)["count"] != 0) {
            return 0;
        }
        json listing = tasksOfClass;
        // The number of tasks listed becomes the expected count in the check below, so the limit
        // has to be large enough for the whole class.
        listing["limit"] = 1000;
        const json tasks = session.query(listing)["records"];
        const json links = session.query({{"kind", "Parenthood"},
                                          {"where", {{"child", user(student)}}},
                                          {"limit", 1}})["records"];
        json member = {{"theClass", ref("Class", classId_)},
                       {"theStudent", user(student)},
                       {"pointsEarned", 0}};
        if (!links.empty()) {
            member["theParent"] = links[0]["data"]["parent"];
        }
        // Membership is recorded in three places: the class's students, the user's classes and the
        // ClassMember record. One batch carries them with the copies, so that a conflict leaves
        // none of them behind.
        json writes = {{{"update", "Class"},
                        {"id", classId_},
                        {"addRelation", {{"students", {user(student)}}}}},
                       {{"update", "User"},
                        {"id", people_[student].id},
                        {"addRelation", {{"classes", {ref("Class", classId_)}}}}},
                       {{"create", "ClassMember"}, {"data", member}}};
        // A task for both students and parents gives two copies when the student has a parent, so
        // one such task makes a batch of five writes. Without a parent link the second copy is
        // left out.
        for (const json& task : tasks) {
            const json& data = task["data"];
            json copy = {{"task", ref("Task", task["objectId"])},
                         {"isCompleted", false},
                         {"asignee", user(student)}};
            if (data.value("forStudents", false)) {
                writes.push_back({{"create", "TaskCompletion"}, {"data", copy}});
            }
            if (data.value("forParents", false) && !links.empty()) {
                // The same object is turned into the parent's copy, which works because the
                // student's version has already been copied into the writes. theStudent tells
                // apart the copies a parent holds for different children.
                copy["asignee"] = links[0]["data"]["parent"];
                copy["theStudent"] = user(student);
                writes.push_back({{"create", "TaskCompletion"}, {"data", copy}});
            }
        }
        // Zero matches for the student and an unchanged number of tasks are both required. If two
        // tasks were read and a third was added since, the batch conflicts, and the next attempt
        // also hands out the third task's copies.
        status =
            session
                .write("POST", "/v1/batch",
                       batch({check(inClass, 0), check(tasksOfClass, int(tasks.size()))}, writes))
                .status;
    }
    return status;
}

int ClassroomDriver::addTask(Session& session, const ClassroomAction& action)
{
    // The task is created before the meeting at the latch; what is held back is the batch of
    // copies in handOut(). A creation that fails ends the action with its own status, and no id is
    // stored.
    const auto created = session.call("POST", "/v1/records/Task",
                                      {{"data",
                                        {{"name", "Task " + std::to_string(action.task)},
                                         {"points", std::to_string(action.amount)},
                                         {"forStudents", action.forStudents},
                                         {"forParents", action.forParents},
                                         {"teacher", user(ClassroomAction::Teacher)},
                                         {"myClass", ref("Class", classId_)}}}});
    if (created.status != 201) {
        return created.status;
    }
    const std::string id = created.json()["record"]["objectId"];
    {
        // The lock covers the insertion alone. Held through handOut(), it would still be taken
        // while waiting at the latch, and a thread that needs an id before its own write could
        // never arrive there.
        std::lock_guard lock(mutex_);
        taskIds_[action.task] = id;
    }
    return handOut(session, id, action);
}

// As the app's hand-out: the task's copies, the class's memberships and their students'
// first parents, then a batch of the copies still missing, checked against the copies read.
int ClassroomDriver::handOut(Session& session, const std::string& taskId,
                             const ClassroomAction& action)
{
    const json copiesOfTask = {{"kind", "TaskCompletion"},
                               {"where", {{"task", ref("Task", taskId)}}}};
    int status = 409;
    for (int attempt = 0; attempt < tries && status == 409; ++attempt) {
        // The copies are read before the memberships. A join that lands in between adds copies
        // this listing lacks, and the count in the check then catches it.
        json listing = copiesOfTask;
        listing["limit"] = 1000;
        const json copies = session.query(listing)["records"];
        const json memberships = session.query({{"kind", "ClassMember"},
                                                {"where", {{"theClass", ref("Class", classId_)}}},
                                                {"limit", 1000}})["records"];
        // A student's own copy is entered with an empty second part, a parent's with the child's
        // id. A parent of two children thus has two separate entries for one task.
        std::set<std::pair<std::string, std::string>> held; // assignee, student
        for (const json& copy : copies) {
            // The data is const, and indexing a const json with a key it lacks is undefined, so
            // the optional theStudent is tested with contains() first. The asignee is taken to be
            // present.
            const json& data = copy["data"];
            held.emplace(data["asignee"]["id"].get<std::string>(),
                         data.contains("theStudent") ? data["theStudent"]["id"].get<std::string>()
                                                     : std::string());
        }
        json writes = json::array();
        for (const json& membership : memberships) {
            const std::string id = membership["data"]["theStudent"]["id"];
            json copy = {{"task", ref("Task", taskId)},
                         {"isCompleted", false},
                         {"asignee", ref("User", id)}};
            // Skips copies that a concurrent join has already handed out, which would otherwise be
            // created twice.
            if (action.forStudents && !held.count({id, ""})) {
                writes.push_back({{"create", "TaskCompletion"}, {"data", copy}});
            }
            if (!action.forParents) {
                continue;
            }
            const json links = session.query({{"kind", "Parenthood"},
                                              {"where", {{"child", ref("User", id)}}},
                                              {"limit", 1}})["records"];
            if (!links.empty() &&
                !held.count({links[0]["data"]["parent"]["id"].get<std::string>(), id})) {
                copy["asignee"] = links[0]["data"]["parent"];
                copy["theStudent"] = ref("User", id);
                writes.push_back({{"create", "TaskCompletion"}, {"data", copy}});
            }
        }
        // Reached when the class has no members, when no copy is due, or when others have handed
        // out the copies meanwhile. It counts as success although no batch was sent.
        if (writes.empty()) {
            return 200;
        }
        // Say no copies were read and a student joins before this write, bringing one. The
        // expected count of 0 then fails, and the next attempt finds that copy in the held set and
        // writes just the others.
        status = session
                     .write("POST", "/v1/batch",
                            batch({check(copiesOfTask, int(copies.size()))}, writes))
                     .status;
    }
    return status;
}

// As the app's deletion: the task's copies read, then the task and all of them removed in
// one batch that checks their number.
int ClassroomDriver::deleteTask(Session& session, int task)
{
    const std::string id = taskId(task);
    const json copiesOfTask = {{"kind", "TaskCompletion"}, {"where", {{"task", ref("Task", id)}}}};
    // With two copies the batch holds three deletions and expects a count of 2. A copy added since
    // the read causes a conflict and a fresh listing, so it is not left without its task. Any
    // other answer, such as one for a task already gone, ends the loop.
    int status = 409;
    for (int attempt = 0; attempt < tries && status == 409; ++attempt) {
        json listing = copiesOfTask;
        listing["limit"] = 1000;
        const json copies = session.query(listing)["records"];
        json writes = json::array();
        for (const json& copy : copies) {
            writes.push_back({{"delete", "TaskCompletion"}, {"id", copy["objectId"]}});
        }
        writes.push_back({{"delete", "Task"}, {"id", id}});
        status = session
                     .write("POST", "/v1/batch",
                            batch({check(copiesOfTask, int(copies.size()))}, writes))
                     .status;
    }
    return status;
}

// Each request is sent once, without checks or retries, and through call(), so these actions do
// not wait at the latch. The status is what the test compares with the refusal the model gives.
int ClassroomDriver::hostile(Session& session, const ClassroomAction& action)
{
    const auto flip = [&](bool completed) {
        return json{{"update", "TaskCompletion"},
                    {"id", copyId(action.copy)},
                    {"set", {{"isCompleted", completed}}}};
    };
    switch (action.type) {
    case Type::FlipTwice:
        // Both updates name the same copy and would leave it as it was: a copy seen unmarked is
        // set to true and then back to false.
        return session.call("POST", "/v1/batch", batch({}, {flip(!action.seen), flip(action.seen)}))
            .status;
    case Type::CopyForOutsider:
        return session
            .call("POST", "/v1/batch",
                  batch({}, {{{"create", "TaskCompletion"},
                              {"data",
                               {{"task", ref("Task", taskId(action.task))},
                                {"isCompleted", false},
                                {"asignee", user(action.person)}}}}}))
            .status;
    case Type::SecondCopy:
        // The data is built from the key of a copy that read() found, so it repeats the same task,
        // asignee and student.
        return session
            .call("POST", "/v1/batch",
                  batch({}, {{{"create", "TaskCompletion"}, {"data", copyData(action.copy)}}}))
            .status;
    case Type::Increment:
        return session
            .call("PATCH", "/v1/records/ClassMember/" + membershipId(action.person),
                  {{"increment", {{"pointsEarned", {{"by", 5}}}}}})
            .status;
    case Type::UnchosenClaim:
        // The same relation update as in a proper claim, but without the check that the membership
        // still wants this reward.
        return session
            .call("POST", "/v1/batch",
                  batch({}, {{{"update", "Reward"},
                              {"id", rewardIds_[action.reward]},
                              {"addRelation", {{"usersWhoEarned", {user(action.person)}}}}}}))
            .status;
    case Type::OthersCopy:
        return session.call("POST", "/v1/batch", batch({}, {flip(!action.seen)})).status;
    default:
        throw std::logic_error("not a hostile action: " + action.describe());
    }
}

ClassroomModel ClassroomDriver::read(quillora::server::storage::Storage& storage)
{
    // The three readers below turn a missing or differently typed field into an empty id, 0 or
    // false. An odd record then shows up as a difference between models instead of an exception
    // halfway through the read.
    const auto reference = [](const StoredRecord& record, const std::string& key) {
        const auto it = record.data.find(key);
        return it != record.data.end() && it->second.is<quillora::wire::Reference>()
                   ? it->second.as<quillora::wire::Reference>().id
                   : std::string();
    };
    const auto integer = [](const StoredRecord& record, const std::string& key) {
        const auto it = record.data.find(key);
        return it != record.data.end() && it->second.is<std::int64_t>()
                   ? it->second.as<std::int64_t>()
                   : std::int64_t{0};
    };
    const auto flag = [](const StoredRecord& record, const std::string& key) {
        const auto it = record.data.find(key);
        return it != record.data.end() && it->second.is<bool>() && it->second.as<bool>();
    };
    const auto where = [](const std::string& kind, const std::string& key,
                          const std::string& refKind, const std::string& id) {
        RecordQuery query;
        query.kind = kind;
        query.equalities = {{key, quillora::wire::Value(quillora::wire::Reference{refKind, id})}};
        return query;
    };

    ClassroomModel stored;
    // Held until the end, since the id maps are read and refilled throughout. The mutex is not
    // recursive, so nothing in here may call taskId(), copyId() or membershipId(), which lock it
    // themselves.
    std::lock_guard lock(mutex_);
    std::map<std::string, int> taskNumbers;
    for (const auto& [number, id] : taskIds_) {
        taskNumbers[id] = number;
    }
    // No reward gives -1, the value the model sets after a claim, and the two known rewards give 0
    // and 1. An id that is neither gives 99, which matches no valid choice.
    const auto rewardOf = [&](const std::string& id) {
        return id.empty() ? -1 : id == rewardIds_[0] ? 0 : id == rewardIds_[1] ? 1 : 99;
    };
    storage.read([&](StorageReader& reader) {
        for (const StoredRecord& membership :
             reader.findRecords(where("ClassMember", "theClass", "Class", classId_))) {
            const int student = personOf(reference(membership, "theStudent"));
            membershipIds_[student] = membership.id;
            ClassroomModel::Member& member = stored.members[student];
            member.balance = integer(membership, "pointsEarned");
            member.desired = rewardOf(reference(membership, "desiredReward"));
            for (const StoredRecord& entry :
                 reader.findRecords(where("PointsEntry", "member", "ClassMember", membership.id))) {
                const auto reason = entry.data.find("reason");
                member.ledger.emplace(reason != entry.data.end() && reason->second.is<std::string>()
                                          ? reason->second.as<std::string>()
                                          : std::string(),
                                      integer(entry, "amount"));
            }
        }
        for (const StoredRecord& task :
             reader.findRecords(where("Task", "myClass", "Class", classId_))) {
            const auto known = taskNumbers.find(task.id);
            const auto points = task.data.find("points");
            // A task that this driver did not create is filed under -1, and points that are
            // missing or not text are read as -1. Neither is dropped, so both remain visible in a
            // comparison.
            stored.tasks[known == taskNumbers.end() ? -1 : known->second] = {
                points != task.data.end() && points->second.is<std::string>()
                    ? std::stoll(points->second.as<std::string>())
                    : -1,
                flag(task, "forStudents"), flag(task, "forParents")};
        }
        // Cleared so that ids of deleted copies do not linger; asking for one later throws from
        // copyId().
        copyIds_.clear();
        // Deleting a task does not remove its number from taskIds_, so this loop still looks for
        // copies of deleted tasks, and any left behind turn up in the result.
        for (const auto& [number, taskId] : taskIds_) {
            for (const StoredRecord& copy :
                 reader.findRecords(where("TaskCompletion", "task", "Task", taskId))) {
                const std::string student = reference(copy, "theStudent");
                // People, one past the last valid person number, fills the student part of a
                // student's own copy. For task 3 the keys are {3, student, People} and {3, parent,
                // student}.
                const CopyKey key{number, personOf(reference(copy, "asignee")),
                                  student.empty() ? ClassroomAction::People : personOf(student)};
                copyIds_[key] = copy.id;
                stored.copies[key] = {flag(copy, "isCompleted"), integer(copy, "pointsHeld")};
            }
        }
        for (int reward = 0; reward < 2; ++reward) {
            RecordQuery claimers;
            claimers.kind = "User";
            claimers.relatedTo =
                RecordQuery::RelationScope{"Reward", rewardIds_[reward], "usersWhoEarned"};
            for (const StoredRecord& claimer : reader.findRecords(claimers)) {
                // The entry for a reward appears with its first claimer, just as in the model's
                // claim(), so an unclaimed reward has no entry on either side.
                stored.claimers[reward].insert(personOf(claimer.id));
            }
        }
    });
    return stored;
}

json ClassroomDriver::user(int person) const
{
    return ref("User", people_[person].id);
}

// The reverse of the key that read() builds: People as the student means that theStudent is left
// out rather than sent empty.
json ClassroomDriver::copyData(const CopyKey& key)
{
    json data = {{"task", ref("Task", taskId(key.task))},
                 {"isCompleted", false},
                 {"asignee", user(key.asignee)}};
    if (key.student != ClassroomAction::People) {
        data["theStudent"] = user(key.student);
    }
    return data;
}

std::string ClassroomDriver::taskId(int task)
{
    std::lock_guard lock(mutex_);
    return taskIds_.at(task);
}

// Throws std::out_of_range for a copy that the last read() did not find. The id is returned by
// value, so it stays valid after the lock is released.
std::string ClassroomDriver::copyId(const CopyKey& key)
{
    std::lock_guard lock(mutex_);
    return copyIds_.at(key);
}

std::string ClassroomDriver::membershipId(int student)
{
    std::lock_guard lock(mutex_);
    return membershipIds_.at(student);
}

// Answers 99 for an id outside the class's people, including an empty one from a missing
// reference, so that such records still get a key.
int ClassroomDriver::personOf(const std::string& userId) const
{
    for (int person = 0; person < ClassroomAction::People; ++person) {
        if (people_[person].id == userId) {
            return person;
        }
    }
    return 99;
}
