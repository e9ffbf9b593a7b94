#include "FinishCreateTaskViewController.h"

#include "kit/AlertView.h"
#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/NavigationItem.h"
#include "kit/PickerView.h"
#include "kit/Switch.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "model/TaskAssignment.h"
#include "model/UnsavedChanges.h"
#include "teacher/TaskDeletion.h"
#include "teacher/TaskListReturn.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"
#include "views/StoreRecheck.h"

#include <QGridLayout>
#include <QPointer>
#include <QVBoxLayout>

FinishCreateTaskViewController::FinishCreateTaskViewController(QWidget* parent)
    : ViewController(parent)
{}

void FinishCreateTaskViewController::viewDidLoad()
{
    // Comes first: both modes set the controls that are built here.
    buildLayout();
    if (isEditing) {
        showEditMode();
    } else {
        showCreateMode();
    }
}

void FinishCreateTaskViewController::createTask()
{
    if (saving) {
        return;
    }
    const QString points = pointsPicker->titleForRow(pointsPicker->selectedRowInComponent(0), 0);
    store(writeTask(points),
          isEditing ? QStringLiteral("Updating task...") : QStringLiteral("Creating task..."));
}

void FinishCreateTaskViewController::store(const Record& target, const QString& loadingText)
{
    saving = true;
    auto* overlay = new LoadingView(loadingText, true, view());
    overlay->startLoading();
    QPointer<LoadingView> guardedOverlay = overlay;
    QPointer<FinishCreateTaskViewController> guarded = this;
    ObjectStore::shared().saveRecord(
        target, [guarded, guardedOverlay, target](bool saved, StoreError error) {
            if (!guarded || !guardedOverlay) {
                return;
            }
            if (!saved) {
                guarded->notStored(guardedOverlay, target, error);
            } else if (guarded->isEditing) {
                guarded->finish(guardedOverlay); // an edit changes no one's copy
            } else {
                guarded->handOut(guardedOverlay, target);
            }
        });
}

void FinishCreateTaskViewController::handOut(LoadingView* overlay, const Record& target)
{
    QPointer<LoadingView> guardedOverlay = overlay;
    QPointer<FinishCreateTaskViewController> guarded = this;
    assignTaskToClass(
        target, myClass, target.boolean(Key::forStudents), target.boolean(Key::forParents),
        [guarded, guardedOverlay](StoreError error) {
            if (!guarded || !guardedOverlay) {
                return;
            }
            if (!error) {
                guarded->finish(guardedOverlay);
                return;
            }
            const QString why =
                error.leavesOutcomeUnknown()
                    ? FailureAlert::unknownOutcome(QStringLiteral("the class got the task"))
                    : QStringLiteral("The task is saved, but the class did not get it. ") +
                          FailureAlert::reason(error);
            guarded->tellNotStored(
                guardedOverlay,
                FailureAlert::writeFailureTitle(QStringLiteral("Task not handed out"), error), why,
                error.leavesOutcomeUnknown());
        });
}

void FinishCreateTaskViewController::finish(LoadingView* overlay)
{
    QPointer<FinishCreateTaskViewController> guarded = this;
    // `saving` is left true, so a press before the screen goes cannot save or hand out again.
    overlay->displayDoneAndPopToViewController([guarded] {
        if (guarded) {
            TaskListReturn::popToTaskList(guarded);
        }
    });
}

void FinishCreateTaskViewController::notStored(LoadingView* overlay, const Record& target,
                                               const StoreError& error)
{
    const QString title = FailureAlert::writeFailureTitle(QStringLiteral("Task not saved"), error);
    const QString why =
        FailureAlert::writeFailureText(error, isEditing ? QStringLiteral("the task was changed")
                                                        : QStringLiteral("the task was saved"));
    const bool checkAgain = error.leavesOutcomeUnknown();
    if (!isEditing) {
        tellNotStored(overlay, title, why, checkAgain);
        return;
    }
    // The list and the detail hold this task: they go back to what the store holds, and the
    // editor keeps the input for another try.
    QPointer<FinishCreateTaskViewController> guarded = this;
    QPointer<LoadingView> guardedOverlay = overlay;
    UnsavedChanges::discard({target}, [guarded, guardedOverlay, title, why, checkAgain] {
        if (guarded && guardedOverlay) {
            guarded->tellNotStored(guardedOverlay, title, why, checkAgain);
        }
    });
}

void FinishCreateTaskViewController::tellNotStored(LoadingView* overlay, const QString& title,
                                                   const QString& why, bool checkAgain)
{
    QPointer<FinishCreateTaskViewController> guarded = this;
    overlay->disappearAndPerform([guarded, title, why, checkAgain] {
        if (!guarded) {
            return;
        }
        guarded->saving = false;
        AlertView::showOk(title, why);
        if (checkAgain) {
            StoreRecheck::whenAnswering(guarded, [guarded] {
                if (guarded) {
                    guarded->checkAgain();
                }
            });
        }
    });
}

void FinishCreateTaskViewController::checkAgain()
{
    if (saving) {
        return;
    }
    if (isEditing) {
        // What the store holds of the task shows on the list and the detail.
        ObjectStore::shared().reloadRecord(task, [](Record, StoreError) {});
        return;
    }
    // The task as it was pressed for, under its key: stored once, then handed out to whoever
    // still lacks a copy.
    store(createdTask, QStringLiteral("Checking..."));
}

void FinishCreateTaskViewController::deleteTask()
{
    TaskDeletion::confirmAndDelete(this, task, [this] { TaskListReturn::popToTaskList(this); });
}

int FinishCreateTaskViewController::numberOfComponentsInPickerView(PickerView*)
{
    return 1;
}

int FinishCreateTaskViewController::numberOfRowsInComponent(PickerView*, int)
{
    return static_cast<int>(pointOptions.size());
}

QString FinishCreateTaskViewController::titleForRow(PickerView*, int row, int)
{
    // value() gives an empty string for a row outside the list, where at() would assert.
    return pointOptions.value(row);
}

void FinishCreateTaskViewController::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(12);

    auto* pointsLabel = new Label(QStringLiteral("Points"), this);
    pointsLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Heavy"), 17));
    pointsPicker = new PickerView(this);
    pointsPicker->setDataSource(this);
    pointsPicker->setDelegate(this);
    pointsPicker->setFixedHeight(160);

    auto* switches = new QGridLayout;
    studentsSwitch = new Switch(this);
    parentsSwitch = new Switch(this);
    pointsPicker->setAccessibleName(QStringLiteral("Points"));
    studentsSwitch->setAccessibleName(QStringLiteral("For students"));
    parentsSwitch->setAccessibleName(QStringLiteral("For parents"));
    switches->addWidget(new Label(QStringLiteral("For students"), this), 0, 0);
    switches->addWidget(studentsSwitch, 0, 1, Qt::AlignRight);
    switches->addWidget(new Label(QStringLiteral("For parents"), this), 1, 0);
    switches->addWidget(parentsSwitch, 1, 1, Qt::AlignRight);

    submitButton = new Button(Button::Type::System, this);
    connect(submitButton, &Button::clicked, this, [this] { createTask(); });
    setDefaultButton(submitButton);

    column->addWidget(pointsLabel);
    column->addWidget(pointsPicker);
    column->addSpacing(12);
    column->addLayout(switches);
    column->addSpacing(12);
    column->addWidget(submitButton);
    column->addStretch(1);
}

void FinishCreateTaskViewController::showEditMode()
{
    submitButton->setTitle(QStringLiteral("Save Edits"));
    setTitle(QStringLiteral("Edit Task"));
    // A points text that is none of the options leaves the first row selected.
    const int stored = static_cast<int>(pointOptions.indexOf(task.text(Key::points)));
    // "50" is at index 4 and selects row 4. A text such as "25" gives -1 and selects row 0, which
    // is "10".
    pointsPicker->selectRow(stored < 0 ? 0 : stored, 0, false);
    // Who receives a task is fixed when it is handed out: an edit cannot change it.
    studentsSwitch->setOn(task.boolean(Key::forStudents));
    parentsSwitch->setOn(task.boolean(Key::forParents));
    // A disabled switch still holds its value: writeTask() reads it and writes back what the task
    // already had.
    studentsSwitch->setEnabled(false);
    parentsSwitch->setEnabled(false);
    navigationItem()->setRightBarButtonItem(TaskDeletion::trashButton([this] { deleteTask(); }));
}

void FinishCreateTaskViewController::showCreateMode()
{
    submitButton->setTitle(QStringLiteral("Create Task!"));
    setTitle(QStringLiteral("Create Task"));
    pointsPicker->selectRow(0, 0, false);
    studentsSwitch->setOn(true);
    parentsSwitch->setOn(false);
    studentsSwitch->setEnabled(true);
    parentsSwitch->setEnabled(true);
}

Record FinishCreateTaskViewController::writeTask(const QString& points)
{
    // The task of the first press: pressed again after an answer that never came, the same
    // write under its key; after a failed hand-out, stored already and updated, never a twin.
    if (!isEditing && createdTask.isNull()) {
        createdTask = Record(Kind::Task);
    }
    Record target = isEditing ? task : createdTask;
    target.set(Key::name, draft.text(Key::name));
    target.set(Key::description, draft.text(Key::description));
    target.set(Key::dueDate, draft.value(Key::dueDate));
    target.set(Key::points, points);
    target.set(Key::isCompleted, false);
    target.set(Key::forStudents, studentsSwitch->isOn());
    target.set(Key::forParents, parentsSwitch->isOn());
    target.set(Key::teacher, ObjectStore::shared().sessionUser());
    if (!myClass.isNull()) {
        target.set(Key::myClass, myClass);
    }
    return target;
}
