#pragma once

#include "server/engine/RecordChanges.h"

#include <string>

namespace quillora::server {

// The keys each kind of a school's store holds, with their types. A client writes only
// these, and only those the store does not keep itself (points, the ledger's facts).
class ClassroomSchema
{
public:
    enum class Type
    {
        Text,
        Integer,
        Boolean,
        Date,
        File,
        Reference,
        Relation
    };

    struct Key
    {
        const char* name;
        Type type;
        // The kind a reference or relation points to; "*" for any of the school's kinds.
        const char* target = "";
        // Written only by the store, never by a client.
        bool storeKept = false;
    };

    static bool isKind(const std::string& kind);
    // Throws forbidden when a client's write to `kind` names a key the kind does not hold,
    // one the store keeps, or a value of another type; invalid_value for a task's points
    // that are not digits or a negative price.
    static void checkClientWrite(const std::string& kind, const RecordChanges& changes);

private:
    static const Key* find(const std::string& kind, const std::string& key);
    static void checkValue(const std::string& kind, const Key& key, const wire::Value& value);
};

} // namespace quillora::server
