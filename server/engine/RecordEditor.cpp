/*
 * Applies one write's changes to a record in memory, checking them against the store through the
 * writer. apply() takes plain values first, then relation members, then increments, and measures
 * the whole record at the end. It only looks things up in the store; the members' seqs come back
 * in Applied, for storeMembers() to write later in the same transaction. When apply() throws, the
 * record may already carry some of the changes, so the caller must not store it.
 */
#include "server/engine/RecordEditor.h"

#include "server/engine/ApiError.h"
#include "wire/Name.h"

#include <set>

namespace quillora::server {

using storage::StoredRecord;
using wire::Value;

RecordEditor::RecordEditor(storage::StorageWriter& writer) : writer_(writer) {}

RecordEditor::Applied RecordEditor::apply(StoredRecord& record, const RecordChanges& changes)
{
    // A map holds a key once, so a repeat can only come from two different kinds of change, such
    // as a set and an increment of the same key. The outcome would then hang on the order of the
    // loops below.
    std::set<std::string> seen;
    auto claim = [&](const std::string& key) {
        checkWritableKey(record.kind, key);
        if (!seen.insert(key).second) {
            throw ApiError::badRequest("\"" + key + "\" is changed twice in one write");
        }
    };
    Applied applied;
    for (const auto& [key, value] : changes.set) {
        claim(key);
        setKey(record, key, value);
        applied.changedKeys.push_back(key);
    }
    for (const auto& [key, members] : changes.addRelation) {
        claim(key);
        applied.newMembers.emplace_back(key, addMembers(record, key, members));
        applied.changedKeys.push_back(key);
    }
    for (const auto& [key, by] : changes.increment) {
        claim(key);
        increment(record, key, by);
        applied.changedKeys.push_back(key);
    }
    // Measured last, because any of the three loops can make the record grow.
    checkSize(record);
    return applied;
}

void RecordEditor::storeMembers(const StoredRecord& record, const Applied& applied)
{
    for (const auto& [key, seqs] : applied.newMembers) {
        writer_.addRelationMembers(record, key, seqs);
    }
}

void RecordEditor::checkWritableKey(const std::string& kind, const std::string& key)
{
    if (!wire::Name::isValid(key)) {
        throw ApiError::invalidName("\"" + key +
                                    "\" is not a valid key: use 1 to 64 letters, digits or _");
    }
    // Needs the validity check before it, since front() may not be called on an empty key.
    if (key.front() == '_' || key == "objectId" || key == "createdAt" || key == "updatedAt") {
        throw ApiError::invalidName("\"" + key + "\" is reserved for the store");
    }
    if (kind == "User" && (key == "username" || key == "password")) {
        throw ApiError::badRequest("a user's \"" + key + "\" cannot be set this way");
    }
}

// Counts the bytes of the compact JSON, with keys and punctuation: {"score":10} is 12 bytes. A
// relation counts by its marker alone, not by its members. A record of exactly maxRecordBytes
// passes.
void RecordEditor::checkSize(const StoredRecord& record)
{
    nlohmann::json data = nlohmann::json::object();
    for (const auto& [key, value] : record.data) {
        data[key] = value.toJson();
    }
    if (data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() >
        maxRecordBytes) {
        throw ApiError::tooLarge("a record may hold at most " + std::to_string(maxRecordBytes) +
                                 " bytes of data");
    }
}

void RecordEditor::checkValue(const std::string& key, const Value& value)
{
    // A marker set directly would bypass addMembers(), which settles the kind and looks up the
    // members.
    if (value.is<wire::RelationMarker>()) {
        throw ApiError::invalidValue("\"" + key + "\": relations are changed with addRelation");
    }
    if (value.is<wire::Reference>()) {
        const auto& ref = value.as<wire::Reference>();
        if (!writer_.findRecord(ref.kind, ref.id)) {
            throw ApiError::invalidValue("\"" + key + "\" refers to " + ref.kind + " " + ref.id +
                                         ", which does not exist");
        }
    }
    if (value.is<wire::FileReference>() &&
        !writer_.fileExists(value.as<wire::FileReference>().id)) {
        throw ApiError::invalidValue("\"" + key + "\" refers to a file that does not exist");
    }
}

void RecordEditor::setKey(StoredRecord& record, const std::string& key, const Value& value)
{
    checkValue(key, value);
    const auto it = record.data.find(key);
    // Even a null is refused here, as overwriting the marker would lose the kind that later
    // additions are checked against.
    if (it != record.data.end() && it->second.is<wire::RelationMarker>()) {
        throw ApiError::invalidValue("\"" + key + "\" holds a relation and cannot be overwritten");
    }
    // A null is stored as a value, not erased; addMembers() and increment() then treat the key as
    // if it were absent.
    record.data[key] = value;
}

// Returns the members' seqs in the order given, repeats included. The relation has one kind, taken
// from the existing marker or else from the first member: on a new key, a Post followed by a User
// is refused at the User.
std::vector<std::int64_t> RecordEditor::addMembers(StoredRecord& record, const std::string& key,
                                                   const std::vector<wire::Reference>& members)
{
    const auto it = record.data.find(key);
    std::string memberKind;
    if (it != record.data.end() && it->second.is<wire::RelationMarker>()) {
        memberKind = it->second.as<wire::RelationMarker>().kind;
    } else if (it != record.data.end() && !it->second.isNull()) {
        throw ApiError::invalidValue("\"" + key + "\" holds a value, not a relation");
    }
    std::vector<std::int64_t> seqs;
    for (const wire::Reference& member : members) {
        if (memberKind.empty()) {
            memberKind = member.kind;
        }
        if (member.kind != memberKind) {
            throw ApiError::invalidValue("\"" + key + "\" is a relation to " + memberKind +
                                         ", not to " + member.kind);
        }
        const auto found = writer_.findRecord(member.kind, member.id);
        if (!found) {
            throw ApiError::invalidValue("\"" + key + "\": " + member.kind + " " + member.id +
                                         " does not exist");
        }
        seqs.push_back(found->seq);
    }
    // Still empty when a new key is given no members; the record then gets no marker, as there is
    // no kind to put in it.
    if (!memberKind.empty()) {
        record.data[key] = Value(wire::RelationMarker{memberKind});
    }
    return seqs;
}

// A missing or null key counts as 0, so adding 5 to it stores 5.
void RecordEditor::increment(StoredRecord& record, const std::string& key, const Increment& by)
{
    std::int64_t current = 0;
    const auto it = record.data.find(key);
    if (it != record.data.end() && !it->second.isNull()) {
        if (!it->second.is<std::int64_t>()) {
            throw ApiError::invalidValue("\"" + key + "\" does not hold an integer");
        }
        current = it->second.as<std::int64_t>();
    }
    std::int64_t result = 0;
    // Checked before the floor and the minimum, which could not be compared with a wrapped result.
    // A floor therefore does not rescue an addition that overflows.
    if (__builtin_add_overflow(current, by.by, &result)) {
        throw ApiError::invalidValue("\"" + key + "\" would overflow a 64-bit integer");
    }
    // The floor comes before the minimum, so the minimum judges the raised result. Adding -5 to 3
    // gives -2: a floor of 0 makes it 0, which a minimum of 0 accepts and a minimum of 1 refuses.
    // Without a floor, a minimum of 0 refuses the -2.
    if (by.floor && result < *by.floor) {
        result = *by.floor;
    }
    if (by.min && result < *by.min) {
        throw ApiError::conflict("\"" + key + "\" holds " + std::to_string(current) +
                                 ", too little to add " + std::to_string(by.by));
    }
    record.data[key] = Value(result);
}

} // namespace quillora::server
