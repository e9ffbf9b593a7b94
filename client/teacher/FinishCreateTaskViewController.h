#pragma once

#include "kit/PickerViewDataSource.h"
#include "kit/PickerViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"

#include <QStringList>

class Button;
class LoadingView;
class StoreError;
class PickerView;
class Switch;

// Step 2 of the task editor: the points and who receives the task, then the save.
// A new task is handed out to the class at once; an edit changes no one's copy.
class FinishCreateTaskViewController : public ViewController,
                                       public PickerViewDataSource,
                                       public PickerViewDelegate
{
    Q_OBJECT

public:
    explicit FinishCreateTaskViewController(QWidget* parent = nullptr);

    // Inputs from step 1.
    bool isEditing = false;
    Record myClass;
    Record task;  // edit mode: the stored task
    Record draft; // name, description and due date from step 1; never stored itself

    const QStringList pointOptions{"10", "20", "30", "40", "50", "100", "200"};

    PickerView* pointsPicker = nullptr;
    Switch* studentsSwitch = nullptr;
    Switch* parentsSwitch = nullptr;
    Button* submitButton = nullptr;

    void viewDidLoad() override;

    void createTask();
    void deleteTask();

    int numberOfComponentsInPickerView(PickerView* pickerView) override;
    int numberOfRowsInComponent(PickerView* pickerView, int component) override;
    QString titleForRow(PickerView* pickerView, int row, int component) override;

private:
    void buildLayout();
    void showEditMode();
    void showCreateMode();
    Record writeTask(const QString& points);
    void store(const Record& target, const QString& loadingText);
    void handOut(LoadingView* overlay, const Record& target);
    void finish(LoadingView* overlay);
    void notStored(LoadingView* overlay, const Record& target, const StoreError& error);
    // checkAgain: the store may hold more than it said; ask again once it answers.
    void tellNotStored(LoadingView* overlay, const QString& title, const QString& why,
                       bool checkAgain);
    void checkAgain();

    bool saving = false; // a second press while the store answers does nothing
    Record createdTask;  // create mode: the task of the first press, kept until handed out
};
