#pragma once

class Storyboard;

// Every transition of the app, by identifier, with its destination and style. One
// function per workspace, so each workspace's screens are registered in one place.
class SegueTable
{
public:
    SegueTable() = delete;

    static void registerAll(Storyboard& storyboard);
    // Log-in, sign-up, role choice and the three homes.
    static void registerAppSegues(Storyboard& storyboard);
    static void registerTeacherSegues(Storyboard& storyboard);
    // Also "toTasks", which the parent home uses too, "toTask", which leads from the
    // teacher's student detail to the teacher's task detail instead, and "toPointsHistory",
    // which the parent's and the teacher's screens use too.
    static void registerStudentSegues(Storyboard& storyboard);
};
