#include "student/StudentTasksViewController.h"

#include "model/Schema.h"

StudentTasksViewController::StudentTasksViewController(QWidget* parent)
    : TaskPartitionViewController(parent)
{}

void StudentTasksViewController::viewDidLoad()
{
    TaskPartitionViewController::viewDidLoad();
    setTitle(classToShow.isNull() ? QStringLiteral("My Tasks") : classToShow.text(Key::name));
}
