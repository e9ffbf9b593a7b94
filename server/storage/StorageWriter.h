#pragma once

#include "server/storage/StorageReader.h"

#include <string>
#include <vector>

namespace quillora::server::storage {

// Writes within one atomic unit: all of them land or none does. Reads through a writer
// see its own writes. Each insert, update and delete of a record also appends to the change
// log, in the same unit, so that a change is logged exactly when it is kept.
class StorageWriter : public StorageReader
{
public:
    // Stores a new record and indexes its keys; sets record.seq.
    virtual void insertRecord(StoredRecord& record) = 0;
    // Rewrites a record's data and update time and re-indexes `changedKeys`.
    virtual void updateRecord(const StoredRecord& record,
                              const std::vector<std::string>& changedKeys) = 0;
    // Adds members (by seq) to the owner's relation under `key`; a member already
    // there stays once.
    virtual void addRelationMembers(const StoredRecord& owner, const std::string& key,
                                    const std::vector<std::int64_t>& memberSeqs) = 0;
    // Deletes a record with its index entries and relation memberships.
    virtual void deleteRecord(const StoredRecord& record) = 0;
    // Drops the logged changes made before `madeBefore`, and the oldest beyond the newest
    // `keepAtMost`; the span's trimmedThrough moves to the newest one dropped.
    virtual void trimChanges(std::int64_t madeBefore, std::int64_t keepAtMost) = 0;

    virtual void insertAccount(const UserAccount& account) = 0;
    virtual void insertSession(const std::string& tokenHash, const std::string& userId,
                               std::int64_t createdAt) = 0;
    // Marks a session as used at `usedAt`, which its idle limit is measured from.
    virtual void touchSession(const std::string& tokenHash, std::int64_t usedAt) = 0;
    virtual void deleteSession(const std::string& tokenHash) = 0;
    // Deletes every session made before `createdBefore` or last used before `usedBefore`.
    virtual void deleteSessionsEnded(std::int64_t createdBefore, std::int64_t usedBefore) = 0;

    virtual void insertFile(const StoredFile& file) = 0;
    // Counts one event; events are kept as counts per hour, never a row each.
    virtual void recordEvent(const std::string& name, std::int64_t at) = 0;
    // Adds `count` events to an hour at once (restoring a backup).
    virtual void addEventCount(const std::string& name, std::int64_t hour, std::int64_t count) = 0;

    // Keeps a write's answer under its idempotency key, in the write's own transaction; a
    // key already kept in the scope fails the write (a concurrent repeat lost the race).
    virtual void insertAnswer(const std::string& scope, const std::string& key,
                              const StoredAnswer& answer) = 0;
    // Deletes every answer kept before `createdBefore`.
    virtual void deleteAnswersMadeBefore(std::int64_t createdBefore) = 0;
};

} // namespace quillora::server::storage
