/*
 * Binds each segue identifier to a presentation style and a factory that creates the destination
 * when called. Registration creates no screens; it fills the caller's storyboard, and screens
 * later name a transition by its string, as sign-up does with "toChooseRole" and "toLogIn". An
 * identifier renamed here must therefore change wherever it is performed. Only the log-in and home
 * factories call the session hooks, so the teacher and student registrations take none.
 */
#include "app/SegueTable.h"

#include "app/ChooseRoleViewController.h"
#include "app/LogInViewController.h"
#include "app/SignUpViewController.h"
#include "kit/Storyboard.h"
#include "model/Schema.h"
#include "parent/ParentHomeViewController.h"
#include "student/AllRewardsTableViewController.h"
#include "student/CompletedTasksTableViewController.h"
#include "student/SingleClassTaskViewController.h"
#include "student/SingleRewardViewController.h"
#include "student/StudentHomeViewController.h"
#include "student/StudentRewardViewController.h"
#include "student/StudentTaskViewController.h"
#include "student/StudentTasksViewController.h"
#include "teacher/AwardPointsViewController.h"
#include "teacher/CreateRewardViewController.h"
#include "teacher/CreateTaskViewController.h"
#include "teacher/FinishCreateTaskViewController.h"
#include "teacher/RewardViewController.h"
#include "teacher/RewardsTableViewController.h"
#include "teacher/StudentListTableViewController.h"
#include "teacher/StudentTeacherViewController.h"
#include "teacher/TaskViewController.h"
#include "teacher/TasksTableViewController.h"
#include "teacher/TeacherHomeViewController.h"
#include "views/PointsHistoryViewController.h"

namespace {

// Wraps a screen type in a factory. Each call returns a new screen with no parent passed, so
// nothing typed or loaded in an earlier visit carries over.
template <typename Screen> Storyboard::Factory make()
{
    return [] { return new Screen(); };
}

// Like make(), but reports the role just before the home is constructed, so whatever the hook sets
// up is in place when the home's constructor runs. Role and hook are captured by value because the
// factory outlives this call, and the hooks may be the temporary from a default argument.
template <typename Home>
Storyboard::Factory makeHome(const QString& role, const SegueTable::SessionHooks& hooks)
{
    return [role, opened = hooks.homeOpened] {
        // Calling an empty std::function throws, and the hooks are empty by default.
        if (opened) {
            opened(role);
        }
        return new Home();
    };
}

} // namespace

// Fills one storyboard from all three groups. The groups share a single set of names, so a new
// identifier must not clash with one in another group; "toTask" is on purpose in two, once bound
// to a source screen.
void SegueTable::registerAll(Storyboard& storyboard, const SessionHooks& hooks)
{
    registerAppSegues(storyboard, hooks);
    registerTeacherSegues(storyboard);
    registerStudentSegues(storyboard);
}

void SegueTable::registerAppSegues(Storyboard& storyboard, const SessionHooks& hooks)
{
    // Log-out ends everything shown so far: log-in comes back as the only screen.
    storyboard.registerSegue("toLogIn", SegueStyle::Root, [shown = hooks.logInShown] {
        // The hook runs before the log-in screen exists, so what it clears is gone by the time
        // that screen is built.
        if (shown) {
            shown();
        }
        return new LogInViewController();
    });
    storyboard.registerSegue("toSignUp", SegueStyle::Push, make<SignUpViewController>());
    // Sign-up performs this after an account is made; the role is not known until then, which is
    // why no home is opened directly.
    storyboard.registerSegue("toChooseRole", SegueStyle::Present, make<ChooseRoleViewController>());
    // Each home is the root of its workspace's own stack.
    storyboard.registerSegue("toTeacherHome", SegueStyle::Present,
                             makeHome<TeacherHomeViewController>(Role::Teacher, hooks));
    storyboard.registerSegue("toStudentHome", SegueStyle::Present,
                             makeHome<StudentHomeViewController>(Role::Student, hooks));
    storyboard.registerSegue("toParentHome", SegueStyle::Present,
                             makeHome<ParentHomeViewController>(Role::Parent, hooks));
}

void SegueTable::registerTeacherSegues(Storyboard& storyboard)
{
    storyboard.registerSegue("toTaskList", SegueStyle::Push, make<TasksTableViewController>());
    storyboard.registerSegue("toStudentList", SegueStyle::Push,
                             make<StudentListTableViewController>());
    storyboard.registerSegue("toRewardsList", SegueStyle::Push, make<RewardsTableViewController>());
    storyboard.registerSegue("toCreateTask", SegueStyle::Push, make<CreateTaskViewController>());
    // Creating and editing open the same screen type under two names; the factory passes nothing
    // that tells them apart.
    storyboard.registerSegue("toEditTask", SegueStyle::Push, make<CreateTaskViewController>());
    storyboard.registerSegue("finishCreateTask", SegueStyle::Push,
                             make<FinishCreateTaskViewController>());
    // The same task detail that "toTask" opens from the student detail below, so a change to
    // TaskViewController shows on both routes.
    storyboard.registerSegue("toSingleTask", SegueStyle::Push, make<TaskViewController>());
    storyboard.registerSegue("toStudentView", SegueStyle::Push,
                             make<StudentTeacherViewController>());
    // A task of a student, seen by the teacher, opens the teacher's task detail; the
    // student's own screens open the student's task screen under the same name.
    storyboard.registerSegueFrom<StudentTeacherViewController>("toTask", SegueStyle::Push,
                                                               make<TaskViewController>());
    storyboard.registerSegue("toCreateReward", SegueStyle::Push,
                             make<CreateRewardViewController>());
    // The teacher's reward screen; students reach theirs through "toSingleReward" or "showReward",
    // which build a different type.
    storyboard.registerSegue("toReward", SegueStyle::Push, make<RewardViewController>());
    storyboard.registerSegue("toAwardPoints", SegueStyle::Push, make<AwardPointsViewController>());
}

void SegueTable::registerStudentSegues(Storyboard& storyboard)
{
    storyboard.registerSegue("toClassTasks", SegueStyle::Push,
                             make<SingleClassTaskViewController>());
    // Plural and singular are separate segues: "toTasks" opens StudentTasksViewController,
    // "toTask" StudentTaskViewController.
    storyboard.registerSegue("toTasks", SegueStyle::Push, make<StudentTasksViewController>());
    // The general entry for this name; the teacher's student detail has its own, registered with
    // registerSegueFrom.
    storyboard.registerSegue("toTask", SegueStyle::Push, make<StudentTaskViewController>());
    storyboard.registerSegue("toCompletedTasks", SegueStyle::Push,
                             make<CompletedTasksTableViewController>());
    storyboard.registerSegue("toChangeReward", SegueStyle::Push,
                             make<AllRewardsTableViewController>());
    storyboard.registerSegue("toSingleReward", SegueStyle::Push,
                             make<SingleRewardViewController>());
    storyboard.registerSegue("toRewards", SegueStyle::Push, make<StudentRewardViewController>());
    // A second name for the screen "toSingleReward" opens; keep the two in step if the destination
    // changes.
    storyboard.registerSegue("showReward", SegueStyle::Push, make<SingleRewardViewController>());
    // From the class board, from a parent's view of a child, and from the teacher's
    // student detail: one screen for a membership's ledger, whoever reads it.
    storyboard.registerSegue("toPointsHistory", SegueStyle::Push,
                             make<PointsHistoryViewController>());
}
