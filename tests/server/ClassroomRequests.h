#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Request bodies of a school's store, as the app sends them, for tests over the real
// program. Points are never sent: the store moves them as it settles a marking.
struct ClassroomRequests
{
    static nlohmann::json ref(const std::string& kind, const std::string& id)
    {
        return {{"type", "ref"}, {"kind", kind}, {"id", id}};
    }

    static nlohmann::json newClass(const std::string& teacherId, const std::string& code)
    {
        return nlohmann::json{{"data",
                               {{"name", "Class"},
                                {"teacher", ref("User", teacherId)},
                                {"classCode", code},
                                {"classType", "Math"}}}};
    }

    // A student joining a class that has no tasks yet: the membership and both sides of the
    // relation, in one batch.
    static nlohmann::json join(const std::string& classId, const std::string& studentId)
    {
        return nlohmann::json{{"writes",
                               {{{"update", "Class"},
                                 {"id", classId},
                                 {"addRelation", {{"students", {ref("User", studentId)}}}}},
                                {{"update", "User"},
                                 {"id", studentId},
                                 {"addRelation", {{"classes", {ref("Class", classId)}}}}},
                                {{"create", "ClassMember"},
                                 {"data",
                                  {{"theClass", ref("Class", classId)},
                                   {"theStudent", ref("User", studentId)},
                                   {"pointsEarned", 0}}}}}}};
    }

    // The teacher setting `count` tasks for students, each worth one point, in one batch.
    static nlohmann::json tasks(const std::string& classId, const std::string& teacherId, int count)
    {
        nlohmann::json writes = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            writes.push_back({{"create", "Task"},
                              {"data",
                               {{"name", "Task " + std::to_string(i)},
                                {"points", "1"},
                                {"forStudents", true},
                                {"forParents", false},
                                {"teacher", ref("User", teacherId)},
                                {"myClass", ref("Class", classId)}}}});
        }
        return nlohmann::json{{"writes", writes}};
    }

    // The hand-out of those tasks to the class's one student: one copy of each.
    static nlohmann::json handOut(const std::vector<std::string>& taskIds,
                                  const std::string& studentId)
    {
        nlohmann::json writes = nlohmann::json::array();
        for (const std::string& taskId : taskIds) {
            writes.push_back({{"create", "TaskCompletion"},
                              {"data",
                               {{"task", ref("Task", taskId)},
                                {"isCompleted", false},
                                {"asignee", ref("User", studentId)}}}});
        }
        return nlohmann::json{{"writes", writes}};
    }

    // A copy marked (or un-marked) only if it still has the flag the person saw: the flip
    // and its check. The store moves the task's points with it.
    static nlohmann::json marking(const std::string& copyId, bool completed = true)
    {
        return {{"checks",
                 {{{"query",
                    {{"kind", "TaskCompletion"},
                     {"where", {{"objectId", copyId}, {"isCompleted", !completed}}}}},
                   {"count", 1}}}},
                {"writes",
                 {{{"update", "TaskCompletion"},
                   {"id", copyId},
                   {"set", {{"isCompleted", completed}}}}}}};
    }
};
