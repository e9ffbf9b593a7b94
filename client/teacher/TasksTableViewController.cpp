/*
 * Lists the signed-in teacher's tasks, earliest due date first, and opens the editor for a new
 * task or the detail of a tapped one. viewDidLoad prepares the table and a ListLoader, and each
 * appearance starts a load whose result replaces the whole list. hasLoadedTasks follows the
 * loader's state and decides between task rows and a single row with the loading or failure text.
 */
#include "TasksTableViewController.h"

#include "kit/BarButtonItem.h"
#include "kit/Label.h"
#include "kit/NavigationItem.h"
#include "kit/StoryboardSegue.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "teacher/CreateTaskViewController.h"
#include "teacher/TaskViewController.h"
#include "views/DueDate.h"
#include "views/ListLoader.h"

#include <QPointer>
#include <QVBoxLayout>

TasksTableViewController::TasksTableViewController(QWidget* parent) : ViewController(parent) {}

void TasksTableViewController::viewDidLoad()
{
    tasksLoader = new ListLoader(
        this, {Kind::Task},
        [this](const ListLoader::Finish& finish) {
            // The query is built inside the load callback, so each load reads the session user
            // afresh.
            Query byDueDate(Kind::Task);
            byDueDate.whereEqual(Key::teacher, ObjectStore::shared().sessionUser())
                .orderAscending(Key::dueDate);
            QPointer<TasksTableViewController> guarded = this;
            ObjectStore::shared().findAll(
                byDueDate, [guarded, finish](QList<Record> found, StoreError error) {
                    finish(error, [guarded, found] { guarded->tasks = found; });
                });
        },
        [this] {
            // The flag is updated before reloadData because the row count depends on it.
            hasLoadedTasks = tasksLoader->isLoaded();
            tableView->reloadData();
        });
    setTitle(QStringLiteral("Tasks"));
    navigationItem()->setRightBarButtonItem(
        new BarButtonItem(BarButtonItem::SystemItem::Add, [this] { addTask(); }));

    tableView = new TableView(this);
    tableView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new TableViewCell(TableViewCell::Style::Subtitle, identifier);
    });
    tableView->setDataSource(this);
    tableView->setEmptyMessage(QStringLiteral("No tasks yet."));
    tableView->setDelegate(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView);
}

bool TasksTableViewController::loadFailed() const
{
    return tasksLoader && tasksLoader->isFailed();
}

void TasksTableViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Loading here and not in viewDidLoad refreshes the list on return from the editor or the
    // detail, so a task added or changed there shows up.
    tasksLoader->load();
}

void TasksTableViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    (void)sender;
    if (segue.identifier() == QStringLiteral("toCreateTask")) {
        if (auto* editor = segue.destinationAs<CreateTaskViewController>()) {
            // A new task has no record to hand over; the editor gets the class instead.
            editor->isEditing = false;
            editor->myClass = myClass;
        }
    } else if (segue.identifier() == QStringLiteral("toSingleTask")) {
        if (auto* detail = segue.destinationAs<TaskViewController>()) {
            // didSelectRowAtIndexPath fills selectedTask just before it starts this segue.
            detail->task = selectedTask;
        }
    }
}

void TasksTableViewController::addTask()
{
    performSegue(QStringLiteral("toCreateTask"), this);
}

int TasksTableViewController::numberOfRowsInSection(TableView*, int)
{
    // A loaded list without tasks has no rows, while one not yet loaded keeps one row for the
    // placeholder text.
    return hasLoadedTasks ? static_cast<int>(tasks.size()) : 1;
}

TableViewCell* TasksTableViewController::cellForRowAtIndexPath(TableView* table,
                                                               const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    if (!hasLoadedTasks) {
        cell->textLabel()->setText(
            tasksLoader->placeholderText(QStringLiteral("Loading tasks...")));
        // The detail line is emptied because a reused cell may still show the due text of a task.
        cell->detailTextLabel()->setText(QString());
        return cell;
    }
    const Record& shown = tasks.at(path.row);
    cell->textLabel()->setText(shown.text(Key::name));
    cell->detailTextLabel()->setText(dueText(shown.date(Key::dueDate)));
    return cell;
}

void TasksTableViewController::didSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    // retryTapped() comes first so that it sees every tap. The other tests stop a tap on the
    // loading row and a row past the end of the list, which at() below does not allow.
    if (tasksLoader->retryTapped() || !hasLoadedTasks || path.row >= tasks.size()) {
        return;
    }
    // The record is stored before the segue starts, since prepareForSegue reads it from there.
    selectedTask = tasks.at(path.row);
    performSegue(QStringLiteral("toSingleTask"), this);
}

QString TasksTableViewController::dueText(const QDateTime& dueDate)
{
    return DueDate::dueText(dueDate);
}
