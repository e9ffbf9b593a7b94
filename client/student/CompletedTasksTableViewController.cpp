/*
 * Shows the tasks it was given as rows of name and due date, and opens the tapped one together
 * with its copy. Both inputs should be filled before viewDidLoad, which does the one reload of the
 * table here. A tap is remembered in selectedIndexPath: the segue preparation reads it to find the
 * task, and the next appearance uses it to clear the highlight.
 */
#include "student/CompletedTasksTableViewController.h"

#include "kit/Label.h"
#include "kit/StoryboardSegue.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/Schema.h"
#include "student/StudentTaskViewController.h"
#include "views/DueDate.h"

#include <QVBoxLayout>

CompletedTasksTableViewController::CompletedTasksTableViewController(QWidget* parent)
    : ViewController(parent)
{}

void CompletedTasksTableViewController::viewDidLoad()
{
    setTitle(QStringLiteral("Completed Tasks"));
    tableView = new TableView(this);
    tableView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new TableViewCell(TableViewCell::Style::Subtitle, identifier);
    });
    tableView->setDataSource(this);
    tableView->setEmptyMessage(QStringLiteral("No completed tasks yet."));
    tableView->setDelegate(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView);
    tableView->reloadData();
}

void CompletedTasksTableViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Empty until a row has been tapped, so the first appearance has nothing to deselect.
    if (selectedIndexPath) {
        tableView->deselectRowAtIndexPath(*selectedIndexPath, true);
    }
}

void CompletedTasksTableViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    (void)sender;
    auto* screen = segue.destinationAs<StudentTaskViewController>();
    if (segue.identifier() == QStringLiteral("toTask") && screen && selectedIndexPath) {
        // value() gives an empty Record for a row outside the list, where at() would assert.
        screen->task = completedTasks.value(selectedIndexPath->row);
        screen->isCompleted = true;
        // Looked up by the task just assigned, so that assignment must come first. A task without
        // an entry in the hash yields an empty copy.
        screen->copy = copyOfTask.value(screen->task);
    }
}

int CompletedTasksTableViewController::numberOfRowsInSection(TableView*, int)
{
    return static_cast<int>(completedTasks.size());
}

TableViewCell* CompletedTasksTableViewController::cellForRowAtIndexPath(TableView* table,
                                                                        const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    const Record& task = completedTasks.at(path.row);
    cell->textLabel()->setText(task.text(Key::name));
    cell->detailTextLabel()->setText(DueDate::dueText(task.date(Key::dueDate)));
    return cell;
}

void CompletedTasksTableViewController::didSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    if (path.row < 0 || path.row >= completedTasks.size()) {
        return;
    }
    selectedIndexPath = path;
    performSegue(QStringLiteral("toTask"), this);
}
