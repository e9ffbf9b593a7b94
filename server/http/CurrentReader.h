/*
 * Forwards every reader call to the reader that a Use guard has set, so an object built on a
 * CurrentReader can outlive a single read. ChangeFeed opens a guard at the start of a read
 * callback, and subscribers' kept access rights then look things up through it. No result is
 * stored here: each call goes to the reader set at that moment. The pointer is a plain one, so
 * guards and calls belong on one thread.
 */
#pragma once

#include "server/storage/StorageReader.h"

namespace quillora::server {

// A reader that stands for whichever read is under way, so that what was looked up through
// it (a subscriber's ties to classes and people) can be kept from one read to the next and
// still look up more in the read of the moment. Using it outside a read is a fault.
class CurrentReader : public storage::StorageReader
{
public:
    // Makes `reader` the current one until the returned guard ends.
    class Use
    {
    public:
        // Keeps only the address, so the reader must outlive the guard. Declared as a local inside
        // the read callback, the guard ends before the callback returns.
        Use(CurrentReader& current, storage::StorageReader& reader) : current_(current)
        {
            current_.reader_ = &reader;
        }
        // Resets to null and does not restore an earlier reader, so guards on the same
        // CurrentReader must follow one another, not nest.
        ~Use() { current_.reader_ = nullptr; }
        // A copy would clear the pointer when it ended, while the first guard was still in use.
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        CurrentReader& current_;
    };

    // Like the overrides below, it asks reader() anew on each call and hands arguments and result
    // through unchanged, so a caller sees what the current read sees.
    std::optional<storage::StoredRecord> findRecord(const std::string& kind,
                                                    const std::string& id) override
    {
        return reader().findRecord(kind, id);
    }
    std::vector<storage::StoredRecord> findRecords(const storage::RecordQuery& query) override
    {
        return reader().findRecords(query);
    }
    std::int64_t countRecords(const storage::RecordQuery& query) override
    {
        return reader().countRecords(query);
    }
    bool idExists(const std::string& id) override { return reader().idExists(id); }
    std::optional<storage::UserAccount> findAccount(const std::string& username) override
    {
        return reader().findAccount(username);
    }
    std::optional<storage::UserAccount> findAccountByAddress(const std::string& address) override
    {
        return reader().findAccountByAddress(address);
    }
    std::optional<storage::StoredSession> findSession(const std::string& tokenHash) override
    {
        return reader().findSession(tokenHash);
    }
    std::optional<std::int64_t> fileSize(const std::string& id) override
    {
        return reader().fileSize(id);
    }
    std::string readFile(const std::string& id, std::int64_t offset, std::size_t length) override
    {
        return reader().readFile(id, offset, length);
    }
    bool fileExists(const std::string& id) override { return reader().fileExists(id); }
    std::int64_t countEvents(const std::string& name) override
    {
        return reader().countEvents(name);
    }
    std::optional<storage::StoredAnswer> findAnswer(const std::string& scope,
                                                    const std::string& key) override
    {
        return reader().findAnswer(scope, key);
    }
    std::vector<storage::StoredChange> findChanges(std::int64_t after, std::size_t limit,
                                                   std::size_t maxDataBytes) override
    {
        return reader().findChanges(after, limit, maxDataBytes);
    }
    storage::ChangeLogSpan changeLogSpan() override { return reader().changeLogSpan(); }
    void forEachRelationMember(const std::function<void(const std::string&, const std::string&,
                                                        const std::string&)>& visit) override
    {
        reader().forEachRelationMember(visit);
    }
    void forEachAccount(const std::function<void(const storage::UserAccount&)>& visit) override
    {
        reader().forEachAccount(visit);
    }
    void forEachFile(const std::function<void(const storage::StoredFile&)>& visit) override
    {
        reader().forEachFile(visit);
    }
    void forEachEventCount(
        const std::function<void(const std::string&, std::int64_t, std::int64_t)>& visit) override
    {
        reader().forEachEventCount(visit);
    }

private:
    // Dereferences without a check: a Use must be alive whenever a forwarding method is called.
    storage::StorageReader& reader() { return *reader_; }

    // Not owned; null except during the lifetime of a Use.
    storage::StorageReader* reader_ = nullptr;
};

} // namespace quillora::server
