#pragma once

#include "model/Record.h"

#include <QPixmap>
#include <functional>

class BarButtonItem;
class ViewController;

// Deleting a task from the editor or the task detail: the confirmation, the
// "Deleting..." overlay, the deletion of the task with all its copies, and the way back.
class TaskDeletion
{
public:
    static constexpr int alertTag = 1;

    // The navigation bar's trash button.
    static BarButtonItem* trashButton(std::function<void()> action);
    static QPixmap trashIcon();

    // Asks "Delete Task"; only "Yes" deletes. When the task's deletion has answered
    // (whatever the result), the overlay shows its done mark and goBack runs.
    static void confirmAndDelete(ViewController* screen, const Record& task,
                                 std::function<void()> goBack);
};
