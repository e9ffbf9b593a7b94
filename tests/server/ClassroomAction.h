#pragma once

#include <compare>
#include <cstdint>
#include <string>

// One thing a person of a class does through the app, or tries around it, resolved to the
// records it names: what the model test sends to the store and applies to its model.
struct ClassroomAction
{
    // The people of one class. Only the first student has a parent; the stranger never
    // joins.
    enum Person
    {
        Teacher,
        StudentA,
        StudentB,
        StudentC,
        Parent,
        Stranger,
        People
    };

    static int firstParentOf(int student) { return student == StudentA ? Parent : People; }

    static const char* name(int person)
    {
        static const char* const names[] = {"teacher", "A", "B", "C", "parent", "stranger", "-"};
        return person >= 0 && person <= People ? names[person] : "someone unknown";
    }

    // A task copy by whom it is for: the task's number in the class, its assignee, and on a
    // parent's copy the student it counts for (People on a student's own copy).
    struct CopyKey
    {
        int task = 0;
        int asignee = StudentA;
        int student = People;

        int member() const { return student == People ? asignee : student; }
        auto operator<=>(const CopyKey&) const = default;
    };

    enum class Type
    {
        Join,
        AddTask, // with its hand-out
        Mark,    // or un-mark: the flip of `copy` from `seen`
        Choose,
        Claim,
        Award, // or a deduction, by the sign of `amount`
        DeleteTask,
        // What a hostile client tries; the store refuses each and changes nothing.
        FlipTwice,       // one copy flipped by two writes of one batch
        CopyForOutsider, // the teacher hands a copy to someone not in the class
        SecondCopy,      // the teacher hands out a copy someone holds already
        Increment,       // a student adds to their own points
        UnchosenClaim,   // a claim of a reward the student did not choose
        OthersCopy,      // a student marks a copy that is someone else's
    };

    Type type = Type::Join;
    // The student the action is about; for CopyForOutsider the outsider.
    int person = StudentA;
    int task = 0;
    CopyKey copy;
    bool seen = false; // the copy's flag as the person saw it
    int reward = 0;
    std::int64_t amount = 0; // an award's, or a new task's points
    bool forStudents = true;
    bool forParents = false;

    // Who sends it.
    int actor() const
    {
        switch (type) {
        case Type::AddTask:
        case Type::Award:
        case Type::DeleteTask:
        case Type::CopyForOutsider:
        case Type::SecondCopy:
            return Teacher;
        case Type::Mark:
        case Type::FlipTwice:
            return copy.asignee;
        default:
            return person;
        }
    }

    std::string describe() const
    {
        const auto copyName = [&] {
            return "copy(task " + std::to_string(copy.task) + " of " + name(copy.asignee) +
                   (copy.student == People ? "" : std::string(" for ") + name(copy.student)) + ")";
        };
        switch (type) {
        case Type::Join:
            return std::string(name(person)) + " joins";
        case Type::AddTask:
            return "teacher adds task " + std::to_string(task) + " worth " +
                   std::to_string(amount) + (forStudents ? " for students" : "") +
                   (forParents ? " for parents" : "");
        case Type::Mark:
            return std::string(name(actor())) + (seen ? " un-marks " : " marks ") + copyName();
        case Type::Choose:
            return std::string(name(person)) + " chooses reward " + std::to_string(reward);
        case Type::Claim:
            return std::string(name(person)) + " claims reward " + std::to_string(reward);
        case Type::Award:
            return "teacher gives " + std::string(name(person)) + " " + std::to_string(amount);
        case Type::DeleteTask:
            return "teacher deletes task " + std::to_string(task);
        case Type::FlipTwice:
            return std::string(name(actor())) + " flips " + copyName() + " twice in a batch";
        case Type::CopyForOutsider:
            return "teacher hands task " + std::to_string(task) + " to outsider " + name(person);
        case Type::SecondCopy:
            return "teacher hands out a second " + copyName();
        case Type::Increment:
            return std::string(name(person)) + " increments own points";
        case Type::UnchosenClaim:
            return std::string(name(person)) + " claims unchosen reward " + std::to_string(reward);
        case Type::OthersCopy:
            return std::string(name(person)) + " marks someone else's " + copyName();
        }
        return "?";
    }
};
