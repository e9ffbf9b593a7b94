/*
 * Shows one task with its assignees split by whether their copy is completed, and leads on to the
 * editor, a student's screen or the deletion. A ListLoader made in viewDidLoad drives the list:
 * its query fills two pairs of parallel lists, and its second callback copies the loader's state
 * into hasLoadedStudents and redraws the table. While that flag is false the table has one section
 * with a single row for the loading or failure text. The editor and the student's screen are
 * opened by segues, and prepareForSegue hands them their records.
 */
#include "TaskViewController.h"

#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/NavigationItem.h"
#include "kit/Palette.h"
#include "kit/StoryboardSegue.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "teacher/CreateTaskViewController.h"
#include "teacher/StudentTeacherViewController.h"
#include "teacher/TaskDeletion.h"
#include "views/Common.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

TaskViewController::TaskViewController(QWidget* parent) : ViewController(parent) {}

void TaskViewController::viewDidLoad()
{
    // A copy marked, or the task changed, on another phone shows as it happens.
    assigneesLoader = new ListLoader(
        this, {Kind::TaskCompletion, Kind::Task, Kind::User},
        [this](const ListLoader::Finish& finish) { loadAssignees(finish); },
        [this] {
            // The flag is set before reloadData, because the section and row counts the table then
            // asks for depend on it.
            hasLoadedStudents = assigneesLoader->isLoaded();
            tableView->reloadData();
        });
    // The layout comes before showTaskFields and load, since both lead to code that writes to the
    // labels or the table created there.
    buildLayout();
    showTaskFields();
    assigneesLoader->load();
    navigationItem()->setRightBarButtonItem(
        new BarButtonItem(BarButtonItem::SystemItem::Edit, [this] { editTask(); }));
}

bool TaskViewController::loadFailed() const
{
    // The loader is null until viewDidLoad has run, and a screen in that state counts as not
    // failed.
    return assigneesLoader && assigneesLoader->isFailed();
}

// Runs once with the record as handed in and again after each successful load. It writes to the
// labels, so buildLayout must have run first.
void TaskViewController::showTaskFields()
{
    setTitle(task.text(Key::name));
    taskNameLabel->setText(task.text(Key::name));
    taskDescriptionLabel->setText(task.text(Key::description));
    numPointsLabel->setText(task.text(Key::points));
}

void TaskViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // A row selected before opening a student is cleared on the way back.
    if (selectedIndexPath) {
        tableView->deselectRowAtIndexPath(*selectedIndexPath, true);
    }
}

void TaskViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    (void)sender;
    if (segue.identifier() == QStringLiteral("toEditTask")) {
        if (auto* editor = segue.destinationAs<CreateTaskViewController>()) {
            // The same editor also creates tasks; this flag, together with the task, makes it edit
            // an existing one.
            editor->isEditing = true;
            editor->task = task;
        }
    } else if (segue.identifier() == QStringLiteral("toStudentView")) {
        if (auto* detail = segue.destinationAs<StudentTeacherViewController>()) {
            // didSelectRowAtIndexPath sets selectedStudent just before it starts this segue.
            detail->student = selectedStudent;
        }
    }
}

void TaskViewController::editTask()
{
    performSegue(QStringLiteral("toEditTask"), this);
}

void TaskViewController::deleteTask()
{
    // The way back is a single pop, to whichever screen lies beneath this one; without a
    // navigation controller nothing happens.
    TaskDeletion::confirmAndDelete(this, task, [this] {
        if (NavigationController* stack = navigationController()) {
            stack->popViewControllerAnimated(true);
        }
    });
}

int TaskViewController::numberOfSectionsInTableView(TableView*)
{
    return hasLoadedStudents ? 2 : 1;
}

int TaskViewController::numberOfRowsInSection(TableView*, int section)
{
    // Before the first result the lists are empty, yet one row is still needed to carry the
    // loading or failure text. Once loaded, a section without assignees has no rows.
    if (!hasLoadedStudents) {
        return 1;
    }
    return static_cast<int>(assigneesInSection(section).size());
}

TableViewCell* TaskViewController::cellForRowAtIndexPath(TableView* table, const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    if (!hasLoadedStudents) {
        cell->textLabel()->setText(
            assigneesLoader->placeholderText(QStringLiteral("Loading task assignees...")));
        return cell;
    }
    // at() requires a valid index, so this relies on the table asking only for rows counted by
    // numberOfRowsInSection.
    const Record& user = assigneesInSection(path.section).at(path.row);
    const bool known = isKnown(user);
    cell->textLabel()->setText(rowText(path));
    // An unknown user's row gives no selection feedback, in line with didSelectRowAtIndexPath,
    // which refuses to open it.
    cell->setSelectionStyle(known ? TableViewCell::SelectionStyle::Gray
                                  : TableViewCell::SelectionStyle::None);
    return cell;
}

QString TaskViewController::rowText(const IndexPath& path) const
{
    const Record& user = assigneesInSection(path.section).at(path.row);
    if (!isKnown(user)) {
        return unknownUserText;
    }
    const QString name = user.text(Key::fullName);
    // value() gives a default Record when the row lies beyond the list, where at() would fail its
    // range check.
    const Record child =
        (path.section == 0 ? incompleteChildren : completedChildren).value(path.row);
    // A copy that names no child, or names the assignee as the child, reads as the student's own
    // and shows the plain name.
    if (child.isNull() || child == user) {
        return name;
    }
    // For assignee Pat Adams and child Sam Adams the row reads "Pat Adams (parent of Sam)". If the
    // child's record holds no data, it reads "Pat Adams (parent)".
    return isKnown(child)
               ? QStringLiteral("%1 (parent of %2)")
                     .arg(name, Common::getFirstNameFromFullName(child.text(Key::fullName)))
               : QStringLiteral("%1 (parent)").arg(name);
}

QString TaskViewController::titleForHeaderInSection(TableView*, int section)
{
    if (!hasLoadedStudents) {
        return QString();
    }
    return section == 0 ? QStringLiteral("Incomplete") : QStringLiteral("Completed");
}

void TaskViewController::didSelectRowAtIndexPath(TableView* table, const IndexPath& path)
{
    // retryTapped() is asked first, so it sees every tap, and a tap it takes as a retry goes no
    // further. The flag then stops taps on the loading row, which stands for no assignee.
    if (assigneesLoader->retryTapped() || !hasLoadedStudents) {
        return;
    }
    const QList<Record>& assignees = assigneesInSection(path.section);
    if (path.row < 0 || path.row >= assignees.size()) {
        return;
    }
    const Record& user = assignees.at(path.row);
    if (!isKnown(user)) {
        // Nothing is known of this user: there is no one to open.
        table->deselectRowAtIndexPath(path, false);
        return;
    }
    selectedIndexPath = path;
    // Parents have no screen to open from here. The row is deselected at once because no return
    // from another screen will follow to let viewDidAppear do it.
    if (user.text(Key::role) == Role::Parent) {
        table->deselectRowAtIndexPath(path, true);
        return;
    }
    // This must be set before performSegue, since prepareForSegue passes it to the student's
    // screen.
    selectedStudent = user;
    performSegue(QStringLiteral("toStudentView"), this);
}

void TaskViewController::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The description and the points head the list and scroll with it: however long
    // the description, the points and both sections are a scroll away.
    auto* header = new QWidget;
    taskNameLabel = new Label(header);
    taskNameLabel->setNumberOfLines(0);
    taskNameLabel->setAdjustsFontSizeToFitWidth(true);
    taskNameLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Heavy"), 20));
    taskDescriptionLabel = new Label(header);
    taskDescriptionLabel->setNumberOfLines(0);
    taskDescriptionLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Book"), 17));
    numPointsLabel = new Label(header);
    numPointsLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Heavy"), 17));
    auto* pointsRow = new QHBoxLayout;
    auto* pointsCaption = new Label(QStringLiteral("Points:"), header);
    pointsCaption->setTextFont(Fonts::named(QStringLiteral("Avenir-Book"), 17));
    pointsRow->addWidget(pointsCaption);
    // The stretch gives the number the rest of the row, which keeps it right beside its caption.
    pointsRow->addWidget(numPointsLabel, 1);

    tableView = new TableView(this);
    tableView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new TableViewCell(TableViewCell::Style::Default, identifier);
    });
    tableView->setDataSource(this);
    tableView->setEmptyMessage(QStringLiteral("Nobody has this task yet."));
    tableView->setDelegate(this);
    tableView->setTableHeaderView(header);

    deleteButton = new Button(QStringLiteral("Delete Task"), this);
    deleteButton->setTitleColor(Palette::red());
    connect(deleteButton, &Button::clicked, this, [this] { deleteTask(); });

    auto* text = new QVBoxLayout(header);
    text->setContentsMargins(16, 12, 16, 8);
    text->setSpacing(8);
    text->addWidget(taskNameLabel);
    text->addWidget(taskDescriptionLabel);
    text->addLayout(pointsRow);
    // The stretch hands the table all spare height, so the delete button stays below the list and
    // does not scroll with it.
    column->addWidget(tableView, 1);
    column->addWidget(deleteButton);
    column->addSpacing(8);
}

void TaskViewController::loadAssignees(const ListLoader::Finish& finish)
{
    // The assignees' accounts come back with their copies in one round trip, so the
    // list takes the same time for one assignee as for a whole class.
    Query copies(Kind::TaskCompletion);
    // Both references are included because rowText needs the names of the assignee and the child.
    // One that comes back without data fails isKnown and is shown without its name.
    copies.whereEqual(Key::task, task).include(Key::asignee).include(Key::theStudent);
    QPointer<TaskViewController> guarded = this;
    ObjectStore::shared().findAll(copies, [guarded, finish](QList<Record> found, StoreError error) {
        finish(error, [guarded, found] {
            guarded->showTaskFields(); // the task itself may have changed
            guarded->showAssignees(found);
        });
    });
}

void TaskViewController::showAssignees(const QList<Record>& copies)
{
    // The lists are rebuilt from nothing on each load; appending to the old ones would show every
    // assignee again after a reload.
    incompleteStudents.clear();
    completedStudents.clear();
    incompleteChildren.clear();
    completedChildren.clear();
    // Each copy adds one entry to an assignee list and one to its matching child list, null
    // included, so equal indexes mean the same copy. With Sam's own copy completed and Pat's copy
    // for Sam open, the completed pair holds Sam and null, and the incomplete pair holds Pat and
    // Sam.
    for (const Record& copy : copies) {
        Record user = copy.reference(Key::asignee);
        const Record child = copy.reference(Key::theStudent);
        if (copy.boolean(Key::isCompleted)) {
            completedStudents.append(user);
            completedChildren.append(child);
        } else {
            incompleteStudents.append(user);
            incompleteChildren.append(child);
        }
    }
    // The flag goes up before the reload, or the table would still be given the single placeholder
    // row.
    hasLoadedStudents = true;
    tableView->reloadData();
}

const QList<Record>& TaskViewController::assigneesInSection(int section) const
{
    // The returned reference is to the member list itself, so its contents change with the next
    // showAssignees.
    return section == 0 ? incompleteStudents : completedStudents;
}

bool TaskViewController::isKnown(const Record& user)
{
    // Two cases count as unknown: a copy with no assignee at all, and a reference whose record was
    // not loaded. Their fields must not be relied on for a name or a role.
    return !user.isNull() && user.isDataAvailable();
}
