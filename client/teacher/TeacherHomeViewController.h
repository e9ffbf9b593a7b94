#pragma once

#include "kit/AlertViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"
#include "model/SessionProfile.h"
#include "model/StoreError.h"

class Button;
class Label;

// The teacher's home and the root of the teacher's stack: the class name as title,
// the class code to read out to students, and the way to the roster, the tasks and
// the rewards of the class.
class TeacherHomeViewController : public ViewController, public AlertViewDelegate
{
    Q_OBJECT

public:
    explicit TeacherHomeViewController(QWidget* parent = nullptr);

    Record myClass; // handed over by role choice, or found here
    // Whom the home is for while the store has not confirmed the kept session (no session
    // user yet): it shows the name and says what could not be loaded, and loads nothing.
    SessionProfile keptUser;
    Label* classCodeLabel = nullptr;
    Button* studentsButton = nullptr;
    Button* tasksButton = nullptr;
    Button* rewardsButton = nullptr;
    Button* settingsButton = nullptr;
    // Shown instead of a class code when the store holds no class of the teacher's: leads
    // to role choice, where the class is made.
    Button* makeClassButton = nullptr;

    void viewDidLoad() override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void clickedStudents();
    void clickedTasks();
    void clickedRewards();
    void goToSettings();
    void logOutPressed();
    void makeClassPressed();

    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

private:
    void buildButtons();
    void buildSettingsButton();
    void frameClassCodeLabel();
    void findClass(std::function<void(const Record&)> found, std::function<void()> done);
    void showClassCode();
    void buildMakeClassButton();
    void showNoClass(const StoreError& error);
    void updateWorkspaceButtons();
};
