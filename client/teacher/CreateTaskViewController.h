#pragma once

#include "kit/ViewController.h"
#include "model/Record.h"

#include <QDateTime>

class Button;
class DatePicker;
class TextField;
class TextView;

// Step 1 of the task editor: name, description and due date. In create mode it is
// opened from the task list with the class; in edit mode from the task detail with
// the task, whose first three values it fills in and hands on to step 2.
class CreateTaskViewController : public ViewController
{
    Q_OBJECT

public:
    static inline const QString pastDateQuestion =
        QStringLiteral("This date has passed. Use it anyway?");

    explicit CreateTaskViewController(QWidget* parent = nullptr);

    // A new task's due date until the teacher picks one: the end of tomorrow.
    static QDateTime defaultDueDate();

    // Inputs, set before the screen loads.
    bool isEditing = false;
    Record myClass; // create mode: the teacher's class
    Record task;    // edit mode: the task being edited
    // What this step hands to step 2: a record that is never stored, made by the first
    // "next" and reused after coming back. The edited task itself changes only when
    // step 2 stores it, so leaving the editor leaves it as the store holds it.
    Record draft;

    TextField* nameField = nullptr;
    TextView* descriptionField = nullptr; // several lines
    DatePicker* datePicker = nullptr;
    Button* nextButton = nullptr;

    void viewDidLoad() override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    // Goes on to step 2, asking first when the due date has passed.
    void nextButtonPressed();
    void cancelEdit();
    void deleteTask();
    void dismissKeyboard();

private:
    void goOn();
    void buildLayout();
    void fillFromTask();
};
