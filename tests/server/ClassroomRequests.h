#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Request bodies of a school's store that tests over the real program send.
struct ClassroomRequests
{
    static nlohmann::json ref(const std::string& kind, const std::string& id)
    {
        return {{"type", "ref"}, {"kind", kind}, {"id", id}};
    }

    // A student marking a copy of a task worth one point: the copy is checked unmarked,
    // then marked, and the point added to the student's membership, all in one batch.
    static nlohmann::json marking(const std::string& copyId, const std::string& membershipId)
    {
        return {{"checks",
                 {{{"query",
                    {{"kind", "TaskCompletion"},
                     {"where", {{"objectId", copyId}, {"isCompleted", false}}}}},
                   {"count", 1}}}},
                {"writes",
                 {{{"update", "TaskCompletion"}, {"id", copyId}, {"set", {{"isCompleted", true}}}},
                  {{"update", "ClassMember"},
                   {"id", membershipId},
                   {"increment", {{"pointsEarned", {{"by", 1}}}}}}}}};
    }
};
