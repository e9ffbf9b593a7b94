#pragma once

#include "server/storage/StoredRecord.h"
#include "wire/Value.h"

#include <optional>
#include <string>

namespace quillora::server {

// Reads of one key of a record's data that the access rules compare.
struct RecordKeys
{
    // The id a key refers to, when it holds a reference to a record of `kind`.
    static std::optional<std::string> refId(const std::map<std::string, wire::Value>& data,
                                            const std::string& key, const std::string& kind)
    {
        const auto it = data.find(key);
        if (it == data.end() || !it->second.is<wire::Reference>()) {
            return std::nullopt;
        }
        const auto& ref = it->second.as<wire::Reference>();
        if (ref.kind != kind) {
            return std::nullopt;
        }
        return ref.id;
    }

    static std::optional<std::string> refId(const storage::StoredRecord& record,
                                            const std::string& key, const std::string& kind)
    {
        return refId(record.data, key, kind);
    }

    static std::string text(const storage::StoredRecord& record, const std::string& key)
    {
        const auto it = record.data.find(key);
        return it != record.data.end() && it->second.is<std::string>()
                   ? it->second.as<std::string>()
                   : std::string();
    }
};

} // namespace quillora::server
