/*
 * Loads one person's task copies, splits them into lists by state, and shows the overdue and
 * uncompleted ones in a two-section table. Each appearance asks the loader for a load; the loader
 * calls issueLoad, whose merged answers pass through sortTasks to finishLoading, which redraws the
 * table. While hasLoadedTasks is false the table is a single placeholder row, whatever the lists
 * still hold. The lists and copyOfTask are rebuilt together, so a tapped task can be handed on
 * with the copy that stands for it. viewDidLoad has to run before viewWillAppear, because it
 * creates the loader and the table.
 */
#include "student/TaskPartitionViewController.h"

#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Palette.h"
#include "kit/StoryboardSegue.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "student/CompletedTasksTableViewController.h"
#include "student/StudentTaskViewController.h"
#include "views/DueDate.h"

#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

TaskPartitionViewController::TaskPartitionViewController(QWidget* parent) : ViewController(parent)
{}

void TaskPartitionViewController::viewDidLoad()
{
    tasksLoader = new ListLoader(
        this, {Kind::TaskCompletion, Kind::Task},
        [this](const ListLoader::Finish& finish) { issueLoad(finish); },
        [this] {
            // Going back to hasLoadedTasks = false swaps both sections for the placeholder row,
            // whose text comes from the loader. The lists are not cleared here, so the flag alone
            // keeps old tasks off the table.
            if (!tasksLoader->isLoaded()) {
                hasLoadedTasks = false;
                tableView->reloadData();
            }
        });
    hasLoadedTasks = false;
    tableView = new TableView(this);
    tableView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new TableViewCell(TableViewCell::Style::Subtitle, identifier);
    });
    tableView->setDataSource(this);
    tableView->setDelegate(this);

    // Disabled until the first load has ended; later loads leave it enabled.
    completedTasksButton = new Button(QStringLiteral("Completed Tasks"), this);
    completedTasksButton->setEnabled(false);
    connect(completedTasksButton, &Button::clicked, this,
            [this] { performSegue(QStringLiteral("toCompletedTasks"), completedTasksButton); });

    partitionLayout = new QVBoxLayout(this);
    partitionLayout->setContentsMargins(0, 0, 0, 8);
    partitionLayout->addWidget(tableView, 1);
    partitionLayout->addWidget(completedTasksButton);
    tableView->reloadData(); // the loading row
}

bool TaskPartitionViewController::loadFailed() const
{
    // The loader exists only from viewDidLoad on; asked earlier, the answer is false.
    return tasksLoader && tasksLoader->isFailed();
}

void TaskPartitionViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (selectedIndexPath) {
        tableView->deselectRowAtIndexPath(*selectedIndexPath, true);
    }
    tasksLoader->load();
}

void TaskPartitionViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    (void)sender;
    if (segue.identifier() == QStringLiteral("toTask")) {
        auto* screen = segue.destinationAs<StudentTaskViewController>();
        if (screen && selectedIndexPath) {
            // value() gives an empty Record when the row is past the end of the list, where at()
            // would read out of bounds. The copy is then looked up by that same task.
            screen->task = tasksInSection(selectedIndexPath->section).value(selectedIndexPath->row);
            // The table lists overdue and uncompleted tasks only, so a task opened from here is
            // not a completed one.
            screen->isCompleted = false;
            screen->copy = copyOfTask.value(screen->task);
        }
    } else if (segue.identifier() == QStringLiteral("toCompletedTasks")) {
        if (auto* screen = segue.destinationAs<CompletedTasksTableViewController>()) {
            // Both containers are handed over by value, so a later reload here does not change the
            // lists the other screen holds.
            screen->completedTasks = completedTasks;
            screen->copyOfTask = copyOfTask;
        }
    }
}

void TaskPartitionViewController::sortTaskArrays()
{
    const auto byDueDate = [](const Record& a, const Record& b) {
        return a.date(Key::dueDate) < b.date(Key::dueDate);
    };
    // A stable sort keeps tasks due at the same moment in the order sortTasks met them, so equal
    // dates do not swap places by chance.
    std::stable_sort(overdueTasks.begin(), overdueTasks.end(), byDueDate);
    std::stable_sort(uncompletedTasks.begin(), uncompletedTasks.end(), byDueDate);
    std::stable_sort(completedTasks.begin(), completedTasks.end(), byDueDate);
}

int TaskPartitionViewController::numberOfSectionsInTableView(TableView*)
{
    return hasLoadedTasks ? 2 : 1;
}

int TaskPartitionViewController::numberOfRowsInSection(TableView*, int section)
{
    if (!hasLoadedTasks) {
        return 1;
    }
    // With no overdue and three uncompleted tasks the sections have 1 and 3 rows. The cast is
    // needed because std::max takes two values of one type.
    return std::max(1, static_cast<int>(tasksInSection(section).size())); // 1: "None"
}

TableViewCell* TaskPartitionViewController::cellForRowAtIndexPath(TableView* table,
                                                                  const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    const QList<Record>& tasks = tasksInSection(path.section);
    // Both tests must come before at(path.row): the "None" row is row 0 of an empty list. The flag
    // matters on its own too, since the lists can still hold tasks of an earlier load.
    if (!hasLoadedTasks || tasks.isEmpty()) {
        cell->textLabel()->setText(
            hasLoadedTasks ? QStringLiteral("None")
                           : tasksLoader->placeholderText(QStringLiteral("Loading tasks...")));
        // Cells are reused, so the due date of a task shown earlier has to be cleared.
        cell->detailTextLabel()->setText(QString());
        return cell;
    }
    const Record& task = tasks.at(path.row);
    cell->textLabel()->setText(task.text(Key::name));
    cell->detailTextLabel()->setText(DueDate::dueText(task.date(Key::dueDate)));
    // The colour is set for both sections because a reused cell may still be red from the overdue
    // one.
    cell->detailTextLabel()->setTextColor(path.section == 0 ? Palette::red() : Palette::gray());
    return cell;
}

QString TaskPartitionViewController::titleForHeaderInSection(TableView*, int section)
{
    switch (section) {
    case 0:
        return QStringLiteral("Overdue Tasks");
    case 1:
        return QStringLiteral("Uncompleted Tasks");
    default:
        return QString();
    }
}

void TaskPartitionViewController::didSelectRowAtIndexPath(TableView* table, const IndexPath& path)
{
    if (tasksLoader->retryTapped()) {
        return;
    }
    // The row test catches "None": row 0 of an empty list gives 0 >= 0.
    if (!hasLoadedTasks || path.row >= tasksInSection(path.section).size()) {
        // The loading row and "None" lead nowhere.
        table->deselectRowAtIndexPath(path, true);
        return;
    }
    // Must be set before the segue, as prepareForSegue finds the task through it.
    selectedIndexPath = path;
    performSegue(QStringLiteral("toTask"), this);
}

void TaskPartitionViewController::issueLoad(const ListLoader::Finish& finish)
{
    const Record viewer = ObjectStore::shared().sessionUser();
    if (student.isNull()) {
        student = viewer; // a parent's own copies
    }
    // The tasks come back with their copies, so the lists take one round trip to the store
    // however many tasks there are; a parent looking at a child's list also reads the
    // parent's own copies for that child, which are the parent's to mark there.
    QList<Query> queries;
    queries.append(Query(Kind::TaskCompletion).whereEqual(Key::asignee, student));
    // The first query is for the person shown. The second is added only for a parent looking at
    // someone else, so other viewers get a single answer list.
    if (!viewer.isNull() && student != viewer && viewer.text(Key::role) == Role::Parent) {
        queries.append(Query(Kind::TaskCompletion)
                           .whereEqual(Key::asignee, viewer)
                           .whereEqual(Key::theStudent, student));
    }
    // One slot for each query, made up front, lets the answers arrive in any order. The three
    // values are shared because the callbacks run after this function's locals may be gone.
    const auto answers = std::make_shared<QList<QList<Record>>>(queries.size());
    const auto waiting = std::make_shared<qsizetype>(queries.size());
    const auto failure = std::make_shared<StoreError>();
    QPointer<TaskPartitionViewController> guarded = this;
    for (qsizetype i = 0; i < queries.size(); ++i) {
        queries[i].include(Key::task);
        ObjectStore::shared().findAll(queries.at(i), [guarded, finish, answers, waiting, failure,
                                                      i](QList<Record> found, StoreError error) {
            (*answers)[i] = found;
            if (error) {
                *failure = error;
            }
            // Only the last answer goes on: with two queries the counter goes from 2 to 1 and
            // returns, then to 0 and finishes. If one query failed, the whole load counts as
            // failed, even if the other brought copies.
            if (--*waiting > 0) {
                return;
            }
            // A failure is not a person without tasks: one row says the list could not be
            // loaded.
            finish(*failure, [guarded, answers] {
                // value() also covers the single query case: value(1) is then an empty list and
                // the loop below does nothing.
                QList<Record> copies = answers->value(0);
                // The parent's copy of a task stands for it: it is the one the parent marks.
                for (const Record& own : answers->value(1)) {
                    const Record task = own.reference(Key::task);
                    // If the child has copies for tasks A and B and the parent has one for B, the
                    // result is the child's A and the parent's B, so B is not listed twice. A
                    // parent's copy without a matching child's copy is simply added.
                    copies.erase(std::remove_if(copies.begin(), copies.end(),
                                                [&](const Record& childs) {
                                                    return childs.reference(Key::task) == task;
                                                }),
                                 copies.end());
                    copies.append(own);
                }
                guarded->sortTasks(copies);
            });
        });
    }
}

void TaskPartitionViewController::sortTasks(const QList<Record>& copies)
{
    // Everything is rebuilt from scratch, so a task that was deleted or marked since the last load
    // does not linger in its old list.
    overdueTasks.clear();
    uncompletedTasks.clear();
    completedTasks.clear();
    other.clear();
    copyOfTask.clear();
    for (const Record& copy : copies) {
        const Record task = copy.reference(Key::task);
        if (!task.isNull()) {
            copyOfTask.insert(task, copy);
        }
        sortTask(copy, task);
    }
    finishLoading();
}

void TaskPartitionViewController::sortTask(const Record& copy, const Record& task)
{
    // The store includes every task that exists with the copies: one still without data
    // was deleted, or the copy names none.
    if (task.isNull() || !task.isDataAvailable()) {
        // This case comes first because the later ones read the task's fields, which need a task
        // with data.
        other.append(task);
    } else if (!classToShow.isNull() && task.reference(Key::myClass) != classToShow) {
        other.append(task);
    } else if (copy.boolean(Key::isCompleted)) {
        // Tested before the due date, so a completed task whose date has passed counts as
        // completed and not as overdue.
        completedTasks.append(task);
    } else if (task.date(Key::dueDate) < QDateTime::currentDateTimeUtc()) {
        // A task due at 10:00 is still uncompleted at exactly 10:00 and overdue just after. The
        // state is that of the moment of loading; a task does not change section until the lists
        // are built again.
        overdueTasks.append(task);
    } else {
        uncompletedTasks.append(task);
    }
}

void TaskPartitionViewController::finishLoading()
{
    // Sorting and setting the flag come before reloadData, because the table's callbacks read
    // both.
    sortTaskArrays();
    hasLoadedTasks = true;
    completedTasksButton->setEnabled(true);
    tableView->reloadData();
}

const QList<Record>& TaskPartitionViewController::tasksInSection(int section) const
{
    // Returns a reference to the member list, so it must not be kept across a call to sortTasks.
    return section == 0 ? overdueTasks : uncompletedTasks;
}
