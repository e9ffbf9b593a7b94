#include "CreateTaskViewController.h"

#include "kit/AlertView.h"
#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/DatePicker.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/NavigationItem.h"
#include "kit/StoryboardSegue.h"
#include "kit/TextField.h"
#include "kit/TextView.h"
#include "model/Schema.h"
#include "teacher/FinishCreateTaskViewController.h"
#include "teacher/TaskDeletion.h"
#include "teacher/TaskListReturn.h"

#include <QPointer>
#include <QVBoxLayout>

CreateTaskViewController::CreateTaskViewController(QWidget* parent) : ViewController(parent) {}

void CreateTaskViewController::viewDidLoad()
{
    // Comes first because fillFromTask() writes into the fields built here.
    buildLayout();
    setBackgroundTapHandler([this] { dismissKeyboard(); });
    if (isEditing) {
        setTitle(QStringLiteral("Edit Task"));
        fillFromTask();
        navigationItem()->setLeftBarButtonItem(
            new BarButtonItem(BarButtonItem::SystemItem::Cancel, [this] { cancelEdit(); }));
        navigationItem()->setRightBarButtonItem(
            TaskDeletion::trashButton([this] { deleteTask(); }));
    } else {
        setTitle(QStringLiteral("Create Task"));
    }
}

void CreateTaskViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    (void)sender;
    if (auto* finish = segue.destinationAs<FinishCreateTaskViewController>()) {
        finish->task = task;
        // goOn() fills the draft before it performs the segue, so this is what the fields held at
        // the press.
        finish->draft = draft;
        finish->myClass = myClass;
        finish->isEditing = isEditing;
    }
}

// Opened at any time on 3 May, the form proposes 4 May 23:59 local time.
QDateTime CreateTaskViewController::defaultDueDate()
{
    // The end of tomorrow: a task is due by a day, whatever the time it was set at.
    return QDateTime(QDate::currentDate().addDays(1), QTime(23, 59), Qt::LocalTime);
}

void CreateTaskViewController::nextButtonPressed()
{
    // A date in the past makes the task overdue at once: asked, not refused, since a teacher
    // may record a task after the day.
    const QDateTime due = datePicker->date();
    // Correcting the name of a task that was due last week raises no question as long as its date
    // is left alone. Moving it to another past date does.
    const bool unchanged = isEditing && due == task.date(Key::dueDate).toLocalTime();
    if (due < QDateTime::currentDateTime() && !unchanged) {
        auto* alert = new AlertView(pastDateQuestion, QString(), nullptr, QStringLiteral("No"),
                                    {QStringLiteral("Yes")});
        QPointer<CreateTaskViewController> screen(this);
        alert->setCallback([screen](AlertView*, int buttonIndex) {
            // Index 1 is "Yes". Any other answer leaves the teacher on the form with the input as
            // it was.
            if (screen && buttonIndex == 1) {
                screen->goOn();
            }
        });
        alert->show();
        // From here only the alert's callback can go on to step 2.
        return;
    }
    goOn();
}

void CreateTaskViewController::goOn()
{
    // Other screens hold the edited task: it must not show values that are not stored.
    if (draft.isNull()) {
        draft = Record(Kind::Task);
    }
    // All three values are written on each pass, so nothing from an earlier "Next" survives in a
    // reused draft.
    draft.set(Key::name, nameField->text());
    draft.set(Key::description, descriptionField->text());
    draft.set(Key::dueDate, datePicker->date());
    performSegue(QStringLiteral("finishCreateTask"), nextButton);
}

void CreateTaskViewController::cancelEdit()
{
    if (NavigationController* stack = navigationController()) {
        stack->popViewControllerAnimated(true);
    }
}

void CreateTaskViewController::deleteTask()
{
    TaskDeletion::confirmAndDelete(this, task, [this] { TaskListReturn::popToTaskList(this); });
}

void CreateTaskViewController::dismissKeyboard()
{
    nameField->resignFirstResponder();
    descriptionField->clearFocus();
}

void CreateTaskViewController::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(12);

    nameField = new TextField(this);
    nameField->setPlaceholder(QStringLiteral("Task name"));
    descriptionField = new TextView(this);
    descriptionField->setPlaceholder(QStringLiteral("Description"));
    descriptionField->setFixedHeight(96);
    auto* dueLabel = new Label(QStringLiteral("Due date"), this);
    dueLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Heavy"), 17));
    datePicker = new DatePicker(this);
    datePicker->setMode(DatePicker::Mode::DateAndTime);
    datePicker->setAccessibleName(QStringLiteral("Due date"));
    datePicker->setDate(defaultDueDate());
    nextButton = new Button(QStringLiteral("Next"), this);
    connect(nextButton, &Button::clicked, this, [this] { nextButtonPressed(); });
    setDefaultButton(nextButton);

    nameField->setFixedHeight(40);
    column->addWidget(nameField);
    column->addWidget(descriptionField);
    column->addSpacing(12);
    column->addWidget(dueLabel);
    column->addWidget(datePicker);
    column->addSpacing(12);
    column->addWidget(nextButton);
    column->addStretch(1);
}

void CreateTaskViewController::fillFromTask()
{
    nameField->setText(task.text(Key::name));
    descriptionField->setText(task.text(Key::description));
    QDateTime due = task.date(Key::dueDate);
    // A task without a valid date keeps the default that buildLayout() put in the picker.
    if (due.isValid()) {
        // The same conversion as in nextButtonPressed(), which compares the picker's date with the
        // stored one to see whether it was changed.
        datePicker->setDate(due.toLocalTime());
    }
}
