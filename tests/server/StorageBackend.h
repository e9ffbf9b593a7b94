#pragma once

#include "server/storage/RecordQuery.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// What the storage suite needs to know of one backend beyond the storage interface: where
// a fresh store lives, how its planner runs a query, and where it keeps its schema version.
class StorageBackend
{
public:
    virtual ~StorageBackend() = default;

    virtual std::string name() const = 0;
    // A --db setting for a new, empty store; `folder` is the test's own temporary folder.
    virtual std::string freshDatabase(const std::filesystem::path& folder) const = 0;
    // The steps of the plan for `query`'s SELECT, one line each.
    virtual std::vector<std::string>
    plan(const std::string& database,
         const quillora::server::storage::RecordQuery& query) const = 0;
    // Whether a plan step reads a whole table rather than searching an index.
    virtual bool isFullScan(const std::string& step) const = 0;
    virtual int schemaVersion(const std::string& database) const = 0;
    virtual int currentSchemaVersion() const = 0;
    virtual void setSchemaVersion(const std::string& database, int version) const = 0;

    // Keeps every other connection from writing records while it lives, as a long
    // transaction or a slow disk would; reads go on.
    class WriteLock
    {
    public:
        virtual ~WriteLock() = default;
    };
    virtual std::unique_ptr<WriteLock> lockWrites(const std::string& database) const = 0;

    static const std::vector<const StorageBackend*>& all();
};
