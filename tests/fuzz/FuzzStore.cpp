/*
 * Builds a SQLite store with fixed contents and repairs it between inputs. The constructor clears
 * the old database, opens a new one and writes the user, the account and the file once; it then
 * calls restore(), which adds the session and the deletable records. A later restore() takes the
 * same path, so first fill and repair cannot drift apart.
 */
#include "FuzzStore.h"

#include "server/engine/Clock.h"
#include "server/engine/RecordEditor.h"
#include "server/engine/Secrets.h"
#include "server/storage/sqlite/SqliteStorage.h"

#include <vector>

namespace quillora::fuzz {

using nlohmann::json;
using server::Clock;
using server::Secrets;
using server::storage::StorageReader;
using server::storage::StorageWriter;
using server::storage::StoredRecord;

const std::string FuzzStore::applicationId = "QuilloraFuzzApplication0123456789abcdefg";
const std::string FuzzStore::clientKey = "QuilloraFuzzClientKey0123456789abcdefghi";
const std::string FuzzStore::sessionToken =
    "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff000102030405060708090a0b0c0d0e0f";

namespace {

const std::string userId = "FuzzUser00";
const std::string fileId = "FuzzFile00000000";

struct FixtureRecord
{
    std::string kind;
    std::string id;
    json data;
    // Empty for the task and the class member; for the class, insert() makes the user a member of
    // the relation named here.
    std::string studentsRelation; // a key holding a relation to the user, when not empty
};

json ref(const std::string& kind, const std::string& id)
{
    // Each inner pair starts with a string, so nlohmann::json builds an object here and not an
    // array.
    return {{"type", "ref"}, {"kind", kind}, {"id", id}};
}

// The records a signed-in client may delete, so restore() may have to put them back.
const std::vector<FixtureRecord>& fixtureRecords()
{
    // Never changed once built, so restore() can keep pointers to its elements. Missing records
    // are written in this order: the class goes in before the task and the member that refer to
    // it.
    static const std::vector<FixtureRecord> records{
        {"Class",
         "FuzzClass0",
         {{"name", "Math 1"}, {"classCode", "QWERT"}, {"teacher", ref("User", userId)}},
         "students"},
        {"Task",
         "FuzzTask00",
         {{"name", "Read chapter 3"},
          {"points", "10"},
          {"isCompleted", false},
          {"dueDate", {{"type", "date"}, {"ms", 1766000000000}}},
          {"myClass", ref("Class", "FuzzClass0")},
          {"picture", {{"type", "file"}, {"name", "profilePic"}, {"id", fileId}}}},
         ""},
        {"ClassMember",
         "FuzzMember",
         {{"pointsEarned", 100},
          {"desiredReward", nullptr},
          {"theStudent", ref("User", userId)},
          {"theClass", ref("Class", "FuzzClass0")}},
         ""},
    };
    return records;
}

void insert(StorageWriter& writer, const FixtureRecord& fixture)
{
    // The data starts empty; the fixture's values reach the record as changes.
    StoredRecord record{0, fixture.kind, fixture.id, Clock::nowMs(), Clock::nowMs(), {}};
    server::RecordChanges changes;
    for (const auto& [key, value] : fixture.data.items()) {
        changes.set[key] = wire::Value::fromJson(value);
    }
    if (!fixture.studentsRelation.empty()) {
        changes.addRelation[fixture.studentsRelation] = {wire::Reference{"User", userId}};
    }
    server::RecordEditor editor(writer);
    const auto applied = editor.apply(record, changes);
    writer.insertRecord(record);
    // Runs after insertRecord() and takes what apply() returned, so the three calls keep this
    // order.
    editor.storeMembers(record, applied);
}

} // namespace

FuzzStore::FuzzStore(std::filesystem::path path) : path_(std::move(path))
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // SQLite keeps its write-ahead log and shared memory beside the database; a stale log must
        // not meet a new file. Removing a file that does not exist is no error.
        std::filesystem::remove(path_.string() + suffix);
    }
    storage_ = std::make_unique<server::storage::SqliteStorage>(path_);
    const std::string passwordHash = Secrets::hashPassword("s3cret!");
    storage_->write([&](StorageWriter& writer) {
        // The user is not among fixtureRecords(), so restore() does not put it back.
        StoredRecord user{0, "User", userId, Clock::nowMs(), Clock::nowMs(), {}};
        user.data["username"] = wire::Value("ann@example.org");
        user.data["fullName"] = wire::Value("Ann Lee");
        user.data["points"] = wire::Value(0);
        writer.insertRecord(user);
        writer.insertAccount({userId, "ann@example.org", passwordHash});
        writer.insertFile({fileId, "profilePic", "\x89PNG\r\n", Clock::nowMs()});
    });
    restore();
}

// Defined here because the header only declares SqliteStorage, and unique_ptr needs the whole type
// to delete it.
FuzzStore::~FuzzStore() = default;

void FuzzStore::restore()
{
    const std::string hash = Secrets::tokenHash(sessionToken);
    bool sessionLive = false;
    std::vector<const FixtureRecord*> missing;
    storage_->read([&](StorageReader& reader) {
        sessionLive = reader.findSession(hash).has_value();
        // Starting from an empty list avoids duplicates should the lambda run more than once.
        missing.clear();
        for (const auto& fixture : fixtureRecords()) {
            // Only the id is checked: a record that an input changed but did not delete stays as
            // changed.
            if (!reader.idExists(fixture.id)) {
                missing.push_back(&fixture);
            }
        }
    });
    // Nothing was lost, so the input costs a read but no write.
    if (sessionLive && missing.empty()) {
        return;
    }
    storage_->write([&](StorageWriter& writer) {
        if (!sessionLive) {
            writer.insertSession(hash, userId, Clock::nowMs());
        }
        for (const FixtureRecord* fixture : missing) {
            insert(writer, *fixture);
        }
    });
}

} // namespace quillora::fuzz
