#pragma once

#include "server/engine/AccessRules.h"

// Rules that let every signed-in caller read and write every record but another's account,
// for the tests of the store's own mechanics (paging, limits, durability), which use
// records of any shape. A school's store never serves them.
class OpenAccessRules : public quillora::server::AccessRules
{
public:
    std::unique_ptr<quillora::server::CallerAccess>
    forCaller(const quillora::server::Caller&,
              quillora::server::storage::StorageReader&) const override
    {
        return std::make_unique<Access>();
    }

private:
    class Access : public quillora::server::CallerAccess
    {
    public:
        Scope checkQuery(const quillora::server::storage::RecordQuery&) override
        {
            return Scope::EachRecord;
        }
        std::optional<quillora::server::storage::StoredRecord>
        visible(quillora::server::storage::StoredRecord record, Scope) override
        {
            return record;
        }
        void checkWrites(const quillora::server::Batch&) override {}
        bool mayReadFile(const std::string&) override { return true; }
    };
};
