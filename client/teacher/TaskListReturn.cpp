/*
 * Pops to index 1 in one step: from home, list, detail, editor, both upper screens go. Without a
 * navigation stack nothing happens.
 */
#include "TaskListReturn.h"

#include "kit/NavigationController.h"

void TaskListReturn::popToTaskList(ViewController* screen)
{
    NavigationController* stack = screen->navigationController();
    if (!stack) {
        return;
    }
    const QList<ViewController*> screens = stack->viewControllers();
    if (screens.size() > 1) {
        stack->popToViewController(screens.at(1), true);
    } else {
        stack->popToRootViewControllerAnimated(true);
    }
}
