#include "teacher/StudentListTableViewController.h"

#include "kit/StoryboardSegue.h"
#include "kit/TableView.h"
#include "model/ObjectStore.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "teacher/StudentTeacherViewController.h"
#include "views/Common.h"
#include "views/FailureAlert.h"
#include "views/StudentTableViewCell.h"

#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

StudentListTableViewController::StudentListTableViewController(QWidget* parent)
    : ViewController(parent)
{}

void StudentListTableViewController::viewDidLoad()
{
    setTitle(QStringLiteral("Students"));
    hasLoadedStudents = false;
    tableView = new TableView(this);
    tableView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new StudentTableViewCell(identifier);
    });
    tableView->setRowHeight(rowHeight);
    tableView->setDataSource(this);
    tableView->setEmptyMessage(QStringLiteral("No students have joined yet."));
    tableView->setDelegate(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView);
    tableView->reloadData(); // the loading row
    loadStudents();
}

void StudentListTableViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Back from a student, the roster shows no row as chosen.
    if (const auto selected = tableView->indexPathForSelectedRow()) {
        tableView->deselectRowAtIndexPath(*selected, true);
    }
}

void StudentListTableViewController::loadStudents()
{
    if (myClass.isNull()) {
        // The home found no class: nobody can have joined it.
        showStudents({});
        return;
    }
    // The members come back whole in one round trip, however large the class.
    QPointer<StudentListTableViewController> screen(this);
    ObjectStore::shared().findAll(myClass.relation(Key::students).relationQuery(),
                                  [screen](QList<Record> found, StoreError error) {
                                      if (!screen) {
                                          return;
                                      }
                                      if (error) {
                                          screen->loadFailed = true;
                                          screen->tableView->reloadData();
                                          return;
                                      }
                                      screen->showStudents(found);
                                  });
}

void StudentListTableViewController::showStudents(const QList<Record>& found)
{
    students = sortedByLastName(found);
    hasLoadedStudents = true;
    tableView->reloadData();
}

QList<Record> StudentListTableViewController::sortedByLastName(QList<Record> students)
{
    const auto lastName = [](const Record& student) {
        return Common::getLastNameFromFullName(student.text(Key::fullName));
    };
    // QString's operator< compares UTF-16 code units: upper case before lower case.
    std::stable_sort(students.begin(), students.end(),
                     [&](const Record& a, const Record& b) { return lastName(a) < lastName(b); });
    return students;
}

int StudentListTableViewController::numberOfRowsInSection(TableView*, int)
{
    return hasLoadedStudents ? static_cast<int>(students.size()) : 1;
}

TableViewCell* StudentListTableViewController::cellForRowAtIndexPath(TableView* table,
                                                                     const IndexPath& path)
{
    auto* cell = static_cast<StudentTableViewCell*>(
        table->dequeueReusableCellWithIdentifier(cellIdentifier));
    if (hasLoadedStudents) {
        cell->setUpCellWithUser(students.at(path.row));
    } else if (loadFailed) {
        cell->setUpMessageCell(FailureAlert::retryRowText);
    } else {
        cell->setUpLoadingCell();
    }
    return cell;
}

void StudentListTableViewController::didSelectRowAtIndexPath(TableView* table,
                                                             const IndexPath& path)
{
    if (loadFailed) {
        table->deselectRowAtIndexPath(path, false);
        loadFailed = false;
        tableView->reloadData(); // the loading row, until the answer
        loadStudents();
        return;
    }
    if (!hasLoadedStudents || path.row < 0 || path.row >= students.size()) {
        table->deselectRowAtIndexPath(path, false);
        return;
    }
    selectedStudent = students.at(path.row);
    performSegue(QStringLiteral("toStudentView"), this);
}

void StudentListTableViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    ViewController::prepareForSegue(segue, sender);
    if (segue.identifier() != QStringLiteral("toStudentView")) {
        return;
    }
    if (auto* detail = segue.destinationAs<StudentTeacherViewController>()) {
        detail->student = selectedStudent;
    }
}
