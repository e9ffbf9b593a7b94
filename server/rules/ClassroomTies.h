#pragma once

#include "server/rules/ClassroomTiesCache.h"
#include "server/storage/StorageReader.h"
#include "wire/Reference.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace quillora::server {

// How one caller is tied to the classes and people of the store: the classes taught and
// joined, the parent–child links, the people met in those classes. Each is looked up once,
// when first asked, within the read or write the ties belong to. A read may start from what
// earlier reads kept (ClassroomTiesCache), and keeps what it looked up for the next.
class ClassroomTies
{
public:
    ClassroomTies(std::string userId, storage::StorageReader& reader);
    // For a read that took `stamp` from `cache` before its snapshot began.
    ClassroomTies(std::string userId, storage::StorageReader& reader, ClassroomTiesCache& cache,
                  std::uint64_t stamp);
    ~ClassroomTies();
    ClassroomTies(const ClassroomTies&) = delete;
    ClassroomTies& operator=(const ClassroomTies&) = delete;

    const std::string& userId() const { return userId_; }
    // The caller's e-mail; empty if the account is gone.
    const std::string& username();
    // Whether an e-mail someone typed names the caller: the caller's e-mail without regard to
    // ASCII case, as addresses are written in any case and kept as typed.
    bool isCallersAddress(const std::string& address);
    storage::StorageReader& reader() { return reader_; }

    bool teaches(const std::string& classId);
    bool joined(const std::string& classId);
    bool isParentOf(const std::string& userId);
    bool isChildOf(const std::string& userId);
    // Teaches it, joined it, or has a child who joined it.
    bool belongsTo(const std::string& classId);
    // A student of one of the classes the caller teaches.
    bool teachesStudent(const std::string& userId);
    // Another user the caller meets: a linked parent or child, the teacher or a student of
    // a class the caller belongs to, or a parent of such a student.
    bool meets(const std::string& userId);
    // The class of a task, if the task exists.
    std::optional<std::string> classOfTask(const std::string& taskId);
    // Looks the task's class up again when next asked: the task changed.
    void forgetTask(const std::string& taskId) { taskClasses_.erase(taskId); }

    std::optional<storage::StoredRecord> find(const std::string& kind, const std::string& id);

private:
    using Ids = ClassroomTiesCache::Ids;
    using Known = ClassroomTiesCache::Known;

    // A key that refers to records of one kind.
    struct Target
    {
        std::string key;
        std::string kind;
    };

    // Of the records of `kind` whose `where` refers to `to`: the ids they refer to under
    // `target`, or their own ids when `target` is empty.
    Ids referred(const std::string& kind, const std::string& where, const wire::Reference& to,
                 const Target& target);
    // The ids of the members, of `kind`, of a relation.
    Ids members(const std::string& ownerKind, const std::string& ownerId, const std::string& key,
                const std::string& kind);
    // A student's classes: by membership, and by the student's side of the join.
    Ids classesOfStudent(const std::string& userId);
    const Ids& taught();
    const Ids& joinedClasses();
    const Ids& children();
    const Ids& parents();
    const Ids& childrenClasses();
    const Ids& people();
    // The ties in `field`, looked up by `lookUp` unless known already.
    template <class LookUp> const Ids& tie(std::shared_ptr<const Ids> Known::*field, LookUp lookUp);

    std::string userId_;
    storage::StorageReader& reader_;
    ClassroomTiesCache* cache_ = nullptr;
    std::uint64_t stamp_ = 0;
    std::optional<std::string> username_;
    Known known_;
    bool learned_ = false; // looked up something that was not known
    std::map<std::string, bool> meets_;
    std::map<std::string, bool> teachesClass_;
    std::map<std::string, std::optional<std::string>> taskClasses_;
};

} // namespace quillora::server
