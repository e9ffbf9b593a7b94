/*
 * Copies a store into a file of JSON lines and back. Saving writes a header, the records page by
 * page, then relations, accounts, files and event counts, and last a line of counts, all from one
 * snapshot. Loading applies the lines in file order through one writer and keeps a map from record
 * id to new seq, by which relation lines find their records; a record must therefore come before
 * the relations that name it. Both directions count as they go, and the closing line must equal
 * the loader's own counts.
 */
#include "server/storage/StoreBackup.h"

#include "server/storage/StorageError.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <unistd.h>
#include <unordered_map>

namespace quillora::server::storage {

using nlohmann::json;

namespace {

constexpr const char* format = "quillora-backup";
// load() accepts exactly this number, so raising it makes every backup written before unreadable
// to it.
constexpr int formatVersion = 1;
constexpr std::int64_t recordsPerPage = 500;
constexpr std::size_t filePiece = 1 << 20;

std::string base64(const std::string& bytes)
{
    // The encoded length includes a terminating NUL: 3 bytes need 4 characters and the NUL, so 5.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // the terminating NUL
    return text;
}

std::string unbase64(const std::string& text)
{
    // Decoding never grows the text (4 characters give at most 3 bytes), so its size is room
    // enough until the real length is known.
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    // With no characters to ignore and no end pointer, the whole text has to be base64: a line
    // break or a stray trailing character fails it.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw StorageError("the backup holds a file that is not valid base64");
    }
    bytes.resize(length);
    return bytes;
}

json countsJson(const StoreBackup::Counts& counts)
{
    return {{"records", counts.records},
            {"relationMembers", counts.relationMembers},
            {"accounts", counts.accounts},
            {"files", counts.files},
            {"eventCounts", counts.eventCounts}};
}

void writeRecords(StorageReader& reader, std::ostream& out, StoreBackup::Counts& counts)
{
    // No kind is set, so records of every kind come, in natural order. maxDataBytes keeps its
    // unlimited default: a page cut short by size would be taken for the last one below.
    RecordQuery page;
    page.limit = recordsPerPage;
    for (;;) {
        const auto records = reader.findRecords(page);
        for (const StoredRecord& record : records) {
            json data = json::object();
            for (const auto& [key, value] : record.data) {
                data[key] = value.toJson();
            }
            out << json{{"record",
                         {{"kind", record.kind},
                          {"id", record.id},
                          {"createdAt", record.createdAt},
                          {"updatedAt", record.updatedAt},
                          {"data", data}}}}
                       .dump()
                << '\n';
            ++counts.records;
        }
        // A page that is not full is the last. 1000 records give two full pages, then an empty
        // third that ends the loop.
        if (records.size() < static_cast<std::size_t>(recordsPerPage)) {
            return;
        }
        // The value stays null because the query has no order key; the seq alone marks the place.
        // The page was full, so back() exists.
        page.after = RecordQuery::Position{records.back().seq, wire::Value()};
    }
}

void writeRest(StorageReader& reader, std::ostream& out, StoreBackup::Counts& counts)
{
    reader.forEachRelationMember(
        [&](const std::string& owner, const std::string& key, const std::string& member) {
            out << json{{"relation", {{"owner", owner}, {"key", key}, {"member", member}}}}.dump()
                << '\n';
            ++counts.relationMembers;
        });
    reader.forEachAccount([&](const UserAccount& account) {
        out << json{{"account",
                     {{"userId", account.userId},
                      {"username", account.username},
                      {"passwordHash", account.passwordHash}}}}
                   .dump()
            << '\n';
        ++counts.accounts;
    });
    // The listing gives no bytes, so the files are collected first and their content is read once
    // the listing has ended.
    std::vector<StoredFile> files;
    reader.forEachFile([&](const StoredFile& file) { files.push_back(file); });
    for (const StoredFile& file : files) {
        const std::int64_t size = reader.fileSize(file.id).value_or(0);
        std::string bytes;
        // The pieces are joined before encoding: 1048576 is not a multiple of 3, so encoding each
        // piece alone would put padding in the middle of the text. A file of 2.5 MiB takes three
        // reads, at 0, 1 MiB and 2 MiB.
        for (std::int64_t at = 0; at < size; at += filePiece) {
            bytes += reader.readFile(file.id, at, filePiece);
        }
        out << json{{"file",
                     {{"id", file.id},
                      {"name", file.name},
                      {"createdAt", file.createdAt},
                      {"bytes", base64(bytes)}}}}
                   .dump()
            << '\n';
        ++counts.files;
    }
    reader.forEachEventCount([&](const std::string& name, std::int64_t hour, std::int64_t count) {
        out << json{{"events", {{"name", name}, {"hour", hour}, {"count", count}}}}.dump() << '\n';
        ++counts.eventCounts;
    });
}

// Reads through the same writer that loads the backup, so the check and the load belong to one
// atomic unit.
void refuseUnlessEmpty(StorageWriter& writer)
{
    bool holdsAnything = writer.countRecords(RecordQuery{}) > 0;
    writer.forEachAccount([&](const UserAccount&) { holdsAnything = true; });
    writer.forEachFile([&](const StoredFile&) { holdsAnything = true; });
    if (holdsAnything) {
        throw StorageError("a backup is restored only into an empty store, and this one holds "
                           "records, accounts or files");
    }
}

// Applies one line of a backup; returns true for the closing line of counts.
bool loadLine(StorageWriter& writer, const json& line, StoreBackup::Counts& counts,
              std::unordered_map<std::string, std::int64_t>& seqs)
{
    if (const auto it = line.find("record"); it != line.end()) {
        StoredRecord record;
        record.kind = it->at("kind");
        record.id = it->at("id");
        record.createdAt = it->at("createdAt");
        record.updatedAt = it->at("updatedAt");
        for (const auto& [key, value] : it->at("data").items()) {
            record.data.emplace(key, wire::Value::fromJson(value));
        }
        // Inserting in file order, which is the saved natural order, gives the restored records
        // the same order under new seqs.
        writer.insertRecord(record);
        // insertRecord() has just set the seq. The file names records by id only, since a seq
        // belongs to the store that gave it.
        seqs[record.id] = record.seq;
        ++counts.records;
    } else if (const auto relation = line.find("relation"); relation != line.end()) {
        const auto owner = seqs.find(relation->at("owner"));
        const auto member = seqs.find(relation->at("member"));
        if (owner == seqs.end() || member == seqs.end()) {
            throw StorageError("the backup relates a record that it does not hold");
        }
        // The owner is passed with only its seq set; its kind, id and data stay empty.
        StoredRecord ownerRecord;
        ownerRecord.seq = owner->second;
        writer.addRelationMembers(ownerRecord, relation->at("key"), {member->second});
        ++counts.relationMembers;
    } else if (const auto account = line.find("account"); account != line.end()) {
        writer.insertAccount(
            {account->at("userId"), account->at("username"), account->at("passwordHash")});
        ++counts.accounts;
    } else if (const auto file = line.find("file"); file != line.end()) {
        writer.insertFile(StoredFile{file->at("id"), file->at("name"), unbase64(file->at("bytes")),
                                     file->at("createdAt")});
        ++counts.files;
    } else if (const auto events = line.find("events"); events != line.end()) {
        writer.addEventCount(events->at("name"), events->at("hour"), events->at("count"));
        ++counts.eventCounts;
    } else if (const auto end = line.find("end"); end != line.end()) {
        // The JSON library compares numbers by value, so parsed unsigned counts match the signed
        // ones here. If one of 10 record lines is gone, the file says 10, `counts` says 9, and the
        // load fails.
        if (*end != countsJson(counts)) {
            throw StorageError("the backup's closing counts do not match what it holds");
        }
        return true;
    } else {
        throw StorageError("the backup holds a line of an unknown kind");
    }
    return false;
}

} // namespace

StoreBackup::Counts StoreBackup::save(Storage& from, const std::filesystem::path& file)
{
    // Beside the target, so that the rename below stays within one directory.
    const std::filesystem::path partial = file.string() + ".partial";
    Counts counts;
    from.read([&](StorageReader& reader) {
        // Together with truncating the file, this makes a run of the work start from nothing,
        // whatever a run before it left.
        counts = {};
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw StorageError("cannot write " + partial.string());
        }
        out << json{{"format", format}, {"version", formatVersion}}.dump() << '\n';
        writeRecords(reader, out, counts);
        writeRest(reader, out, counts);
        out << json{{"end", countsJson(counts)}}.dump() << '\n';
        // Closing flushes the last buffered bytes, so a full disk may show only now. The stream
        // also remembers an earlier failed write, so one check covers them all.
        out.close();
        if (!out) {
            throw StorageError("cannot write " + partial.string());
        }
    });
    // On disk before it takes the name, so that a backup by that name is always whole.
    if (FILE* written = std::fopen(partial.c_str(), "rb")) {
        ::fsync(fileno(written));
        std::fclose(written);
    }
    // Replaces an older backup of this name. An exception from the read above never gets here, so
    // that older file then stays as it was.
    std::filesystem::rename(partial, file);
    return counts;
}

StoreBackup::Counts StoreBackup::load(Storage& into, const std::filesystem::path& file)
{
    Counts counts;
    // An exception from this work fails the whole write, so lines already applied are undone with
    // it. write() returns only after the work has ended, which lets it use these locals by
    // reference.
    into.write([&](StorageWriter& writer) {
        counts = {};
        refuseUnlessEmpty(writer);
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            throw StorageError("cannot read " + file.string());
        }
        std::string text;
        // An empty file leaves `text` empty, which the parser refuses; the catch below turns that
        // into a StorageError.
        std::getline(in, text);
        try {
            const json header = json::parse(text);
            if (header.value("format", "") != format ||
                header.value("version", 0) != formatVersion) {
                throw StorageError(file.string() + " is not a Quillora backup of version " +
                                   std::to_string(formatVersion));
            }
            std::unordered_map<std::string, std::int64_t> seqs;
            bool ended = false;
            // Stops at the closing line; anything after it is not read.
            while (!ended && std::getline(in, text)) {
                ended = loadLine(writer, json::parse(text), counts, seqs);
            }
            if (!ended) {
                throw StorageError(file.string() + " is cut short: its closing counts are missing");
            }
        } catch (const json::exception& error) {
            // Also reached when loadLine() finds a key missing or of the wrong type. A
            // StorageError thrown above is no json::exception and passes through unchanged.
            throw StorageError(file.string() + " is not a whole backup: " + error.what());
        }
    });
    return counts;
}

} // namespace quillora::server::storage
