#include "FuzzStore.h"

#include "server/engine/Clock.h"
#include "server/engine/RecordEditor.h"
#include "server/engine/Secrets.h"
#include "server/storage/sqlite/SqliteStorage.h"

namespace quillora::fuzz {

using nlohmann::json;
using server::Clock;
using server::RecordChanges;
using server::RecordEditor;
using server::Secrets;
using server::storage::StorageWriter;
using server::storage::StoredRecord;

const std::string FuzzStore::applicationId = "QuilloraFuzzApplication0123456789abcdefg";
const std::string FuzzStore::clientKey = "QuilloraFuzzClientKey0123456789abcdefghi";
const std::string FuzzStore::sessionToken =
    "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff000102030405060708090a0b0c0d0e0f";

namespace {

const std::string userId = "FuzzUser00";

void addRecord(StorageWriter& writer, const std::string& kind, const std::string& id,
               const json& data, const std::string& relationKey = {})
{
    StoredRecord record;
    record.kind = kind;
    record.id = id;
    record.createdAt = record.updatedAt = Clock::nowMs();
    RecordChanges changes;
    for (const auto& [key, value] : data.items()) {
        changes.set[key] = wire::Value::fromJson(value);
    }
    if (!relationKey.empty()) {
        changes.addRelation[relationKey] = {wire::Reference{"User", userId}};
    }
    RecordEditor editor(writer);
    const auto applied = editor.apply(record, changes);
    writer.insertRecord(record);
    editor.storeMembers(record, applied);
}

json ref(const std::string& kind, const std::string& id)
{
    return {{"type", "ref"}, {"kind", kind}, {"id", id}};
}

} // namespace

FuzzStore::FuzzStore(std::filesystem::path path) : path_(std::move(path))
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(path_.string() + suffix);
    }
    storage_ = std::make_unique<server::storage::SqliteStorage>(path_);
    seed();
}

FuzzStore::~FuzzStore() = default;

void FuzzStore::keepSession()
{
    const std::string hash = Secrets::tokenHash(sessionToken);
    bool live = false;
    storage_->read([&](auto& reader) { live = reader.findSessionUser(hash).has_value(); });
    if (!live) {
        storage_->write(
            [&](StorageWriter& writer) { writer.insertSession(hash, userId, Clock::nowMs()); });
    }
}

void FuzzStore::seed()
{
    const std::string passwordHash = Secrets::hashPassword("s3cret!");
    storage_->write([&](StorageWriter& writer) {
        StoredRecord user{0, "User", userId, Clock::nowMs(), Clock::nowMs(), {}};
        user.data["username"] = wire::Value("ann@example.org");
        user.data["fullName"] = wire::Value("Ann Lee");
        user.data["points"] = wire::Value(0);
        writer.insertRecord(user);
        writer.insertAccount({userId, "ann@example.org", passwordHash});
        writer.insertSession(Secrets::tokenHash(sessionToken), userId, Clock::nowMs());
        writer.insertFile({"FuzzFile00000000", "profilePic", "\x89PNG\r\n", Clock::nowMs()});

        addRecord(writer, "Class", "FuzzClass0",
                  {{"name", "Math 1"}, {"classCode", "QWERT"}, {"teacher", ref("User", userId)}},
                  "students");
        addRecord(
            writer, "Task", "FuzzTask00",
            {{"name", "Read chapter 3"},
             {"points", "10"},
             {"isCompleted", false},
             {"dueDate", {{"type", "date"}, {"ms", 1766000000000}}},
             {"myClass", ref("Class", "FuzzClass0")},
             {"picture", {{"type", "file"}, {"name", "profilePic"}, {"id", "FuzzFile00000000"}}}});
        addRecord(writer, "ClassMember", "FuzzMember",
                  {{"pointsEarned", 100},
                   {"desiredReward", nullptr},
                   {"student", ref("User", userId)},
                   {"myClass", ref("Class", "FuzzClass0")}});
    });
}

} // namespace quillora::fuzz
