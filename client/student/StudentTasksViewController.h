#pragma once

#include "student/TaskPartitionViewController.h"

// "My Tasks": every task of one person across all classes, overdue ones first. Opened from
// a student's home for the student, and from a parent's home for a child or for the
// parent's own copies. Reloads each time it appears, so a marking shows on return.
class StudentTasksViewController : public TaskPartitionViewController
{
    Q_OBJECT

public:
    explicit StudentTasksViewController(QWidget* parent = nullptr);

    void viewDidLoad() override;
};
