#pragma once

#include "kit/AlertViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"

class Button;
class Label;
class LoadingView;
class StoreError;

// One task as the person it is assigned to sees it: description, points and due date, and
// the button that marks it complete (from the overdue and uncompleted lists) or incomplete
// (from the completed list). After a confirmed marking the screen leaves: one screen back
// after marking complete, back to the list opened from the home after marking incomplete.
class StudentTaskViewController : public ViewController, public AlertViewDelegate
{
    Q_OBJECT

public:
    static constexpr int confirmationTag = 1;

    explicit StudentTaskViewController(QWidget* parent = nullptr);

    Record task;              // input: the task shown, loaded
    bool isCompleted = false; // input: the state the opening list shows
    // Input: the copy the opening list shows the task by, or none. Only its assignee marks
    // it: a parent looking at a child's own copy reads it, the child marks it.
    Record copy;

    Label* nameLabel = nullptr; // the task's name whole, however long: the bar cuts it
    Label* descriptionLabel = nullptr;
    Label* pointsLabel = nullptr;
    Label* dateLabel = nullptr;
    Button* markCompleteButton = nullptr;

    void viewDidLoad() override;

    // Asks for confirmation; "Yes" marks.
    void markCompleted();
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

private:
    void buildLayout();
    void mark();
    void notMarked(const StoreError& error);
    void showStoredCopy();
    void showMarkButton();
    void goBack();

    // The state the button offers to turn round: the opening list's, until a marking whose
    // answer was lost is read back from the store.
    bool shownCompleted = false;
    bool askedFrom = false; // the state the confirmation asked to turn round
};
