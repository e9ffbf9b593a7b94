#pragma once

class ViewController;

// The editor ends its job by going back to the task list, the screen at position 1 of
// the teacher's stack (the home is 0).
class TaskListReturn
{
public:
    // Pops screen's stack to its second screen, or to its root when it has only one.
    static void popToTaskList(ViewController* screen);
};
