#pragma once

#include <QString>
#include <functional>

class Storyboard;

// Every transition of the app, by identifier, with its destination and style. One
// function per workspace, so each workspace's screens are registered in one place.
class SegueTable
{
public:
    SegueTable() = delete;

    // What the app keeps beside the session hears of the transitions that move it: each
    // home a transition opens, by its role, with the session user it opens for; and each
    // return to log-in, after the session has ended.
    struct SessionHooks
    {
        std::function<void(const QString& role)> homeOpened;
        std::function<void()> logInShown;
    };

    static void registerAll(Storyboard& storyboard, const SessionHooks& hooks = {});
    // Log-in, sign-up, role choice and the three homes.
    static void registerAppSegues(Storyboard& storyboard, const SessionHooks& hooks = {});
    static void registerTeacherSegues(Storyboard& storyboard);
    // Also "toTasks", which the parent home uses too, "toTask", which leads from the
    // teacher's student detail to the teacher's task detail instead, and "toPointsHistory",
    // which the parent's and the teacher's screens use too.
    static void registerStudentSegues(Storyboard& storyboard);
};
