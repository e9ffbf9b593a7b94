#pragma once

#include <QString>

// The record kinds, keys, roles and class types as stored. Every screen names them from
// here, so a misspelling is a compile error rather than a silently empty read.

namespace Kind {
inline const QString User = QStringLiteral("User");
inline const QString Class = QStringLiteral("Class");
inline const QString Task = QStringLiteral("Task");
inline const QString TaskCompletion = QStringLiteral("TaskCompletion");
inline const QString Reward = QStringLiteral("Reward");
inline const QString ClassMember = QStringLiteral("ClassMember");
inline const QString Parenthood = QStringLiteral("Parenthood");
// The ledger of a membership's points: one record per move, written by the store (the
// teacher's awards and deductions come from the app with "member", "amount" and "title").
inline const QString PointsEntry = QStringLiteral("PointsEntry");
} // namespace Kind

namespace Key {
// Built in to every record; comparable in queries.
inline const QString objectId = QStringLiteral("objectId");

// User
inline const QString username = QStringLiteral("username");
inline const QString fullName = QStringLiteral("fullName");
inline const QString points = QStringLiteral("points"); // also Task: text "10" to "200"
inline const QString role = QStringLiteral("role");
inline const QString parenthoodEmail = QStringLiteral("parenthoodEmail");
inline const QString classes = QStringLiteral("classes");
inline const QString profilePic = QStringLiteral("profilePic");
inline const QString desiredReward = QStringLiteral("desiredReward"); // also ClassMember

// Class
inline const QString name = QStringLiteral("name");       // also Task
inline const QString teacher = QStringLiteral("teacher"); // also Task
inline const QString classCode = QStringLiteral("classCode");
inline const QString classType = QStringLiteral("classType");
inline const QString students = QStringLiteral("students");

// Task
inline const QString description = QStringLiteral("description"); // also Reward
inline const QString dueDate = QStringLiteral("dueDate");
inline const QString isCompleted = QStringLiteral("isCompleted"); // also TaskCompletion
inline const QString forStudents = QStringLiteral("forStudents");
inline const QString forParents = QStringLiteral("forParents");
inline const QString myClass = QStringLiteral("myClass");

// TaskCompletion ("asignee" is spelled with one s in every stored record)
inline const QString task = QStringLiteral("task");
inline const QString asignee = QStringLiteral("asignee");
inline const QString theStudent = QStringLiteral("theStudent"); // also ClassMember

// Reward ("class" is a C++ keyword, hence the trailing underscore)
inline const QString title = QStringLiteral("title");
inline const QString pointsRequired = QStringLiteral("pointsRequired");
inline const QString class_ = QStringLiteral("class");
inline const QString usersWhoEarned = QStringLiteral("usersWhoEarned");

// ClassMember
inline const QString theClass = QStringLiteral("theClass");
inline const QString theParent = QStringLiteral("theParent");
inline const QString pointsEarned = QStringLiteral("pointsEarned");

// Parenthood
inline const QString parent = QStringLiteral("parent");
inline const QString child = QStringLiteral("child");

// PointsEntry (also "theClass", "theStudent" and "title", as above)
inline const QString member = QStringLiteral("member");       // the ClassMember
inline const QString amount = QStringLiteral("amount");       // signed: what the balance moved
inline const QString reason = QStringLiteral("reason");       // one of PointsReason
inline const QString source = QStringLiteral("source");       // the TaskCompletion or Reward
inline const QString by = QStringLiteral("by");               // the User who acted
inline const QString createdAt = QStringLiteral("createdAt"); // built in; orders queries
} // namespace Key

// A PointsEntry's "reason", as the store writes it.
namespace PointsReason {
inline const QString taskCompleted = QStringLiteral("taskCompleted");
inline const QString taskUnmarked = QStringLiteral("taskUnmarked");
inline const QString rewardClaimed = QStringLiteral("rewardClaimed");
inline const QString award = QStringLiteral("award");
inline const QString deduction = QStringLiteral("deduction");
inline const QString opening = QStringLiteral("opening"); // a balance from before the ledger
} // namespace PointsReason

// Names of stored files.
namespace FileName {
inline const QString profilePic = QStringLiteral("profilePic");
} // namespace FileName

// The user's "role", compared exactly.
namespace Role {
inline const QString Teacher = QStringLiteral("Teacher");
inline const QString Student = QStringLiteral("Student");
inline const QString Parent = QStringLiteral("Parent");
} // namespace Role

// A class's "classType": the six a teacher can choose. "Language" is never written but is
// recognised where class types are shown.
namespace ClassType {
inline const QString English = QStringLiteral("English");
inline const QString Science = QStringLiteral("Science");
inline const QString Math = QStringLiteral("Math");
inline const QString History = QStringLiteral("History");
inline const QString Art = QStringLiteral("Art");
inline const QString Other = QStringLiteral("Other");
inline const QString Language = QStringLiteral("Language");
} // namespace ClassType
