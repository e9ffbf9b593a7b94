#pragma once

#include "model/StoreError.h"
#include "student/TaskPartitionViewController.h"

// "My Tasks": every task of one person across all classes, overdue ones first. Opened from
// a student's home for the student, and from a parent's home for a child or for the
// parent's own copies. Reloads each time it appears, so a marking shows on return. A
// parent looking at a child's list also finds there the history of the child's points,
// class by class.
class StudentTasksViewController : public TaskPartitionViewController
{
    Q_OBJECT

public:
    explicit StudentTasksViewController(QWidget* parent = nullptr);

    // "Points history", on a child's list only (the person shown is not the session user):
    // opens the history of the child's membership, asking which class when there are
    // several.
    Button* pointsHistoryButton = nullptr;
    Record chosenMember; // the membership "toPointsHistory" hands over

    void viewDidLoad() override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void pointsHistoryPressed();

private:
    void chooseMembership(QList<Record> memberships, const StoreError& error);
    void openHistory(const Record& membership);
};
