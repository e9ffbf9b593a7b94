#include "teacher/StudentListTableViewController.h"

#include "kit/StoryboardSegue.h"
#include "kit/TableView.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "teacher/StudentTeacherViewController.h"
#include "views/Common.h"
#include "views/FailureAlert.h"
#include "views/StudentTableViewCell.h"

#include <QCollator>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

StudentListTableViewController::StudentListTableViewController(QWidget* parent)
    : ViewController(parent)
{}

void StudentListTableViewController::viewDidLoad()
{
    // A student who joins or whose points move shows as it happens.
    studentsLoader = new ListLoader(
        this, {Kind::Class, Kind::ClassMember, Kind::User},
        [this](const ListLoader::Finish& finish) { loadStudents(finish); },
        [this] { tableView->reloadData(); });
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
    studentsLoader->load();
}

bool StudentListTableViewController::loadFailed() const
{
    return studentsLoader && studentsLoader->isFailed();
}

void StudentListTableViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Back from a student, the roster shows no row as chosen.
    if (const auto selected = tableView->indexPathForSelectedRow()) {
        tableView->deselectRowAtIndexPath(*selected, true);
    }
}

void StudentListTableViewController::loadStudents(const ListLoader::Finish& finish)
{
    QPointer<StudentListTableViewController> screen(this);
    if (myClass.isNull()) {
        // The home found no class: nobody can have joined it.
        finish({}, [screen] { screen->showStudents({}, {}); });
        return;
    }
    // The students come whole with the relation's query, and their points with the
    // memberships' query beside it: two round trips side by side, however large the class.
    struct Answers
    {
        QList<Record> students;
        QList<Record> memberships;
        int waiting = 2;
        StoreError failure;
    };
    const auto answers = std::make_shared<Answers>();
    const auto answered = [screen, answers, finish](const StoreError& error) {
        if (error) {
            answers->failure = error;
        }
        if (--answers->waiting > 0) {
            return;
        }
        finish(answers->failure, [screen, answers] {
            screen->showStudents(answers->students, answers->memberships);
        });
    };
    ObjectStore::shared().findAll(myClass.relation(Key::students).relationQuery(),
                                  [answers, answered](QList<Record> found, StoreError error) {
                                      answers->students = found;
                                      answered(error);
                                  });
    ObjectStore::shared().findAll(Query(Kind::ClassMember).whereEqual(Key::theClass, myClass),
                                  [answers, answered](QList<Record> found, StoreError error) {
                                      answers->memberships = found;
                                      answered(error);
                                  });
}

void StudentListTableViewController::showStudents(const QList<Record>& found,
                                                  const QList<Record>& ofClass)
{
    memberships.clear();
    for (const Record& membership : ofClass) {
        const Record student = membership.reference(Key::theStudent);
        if (!student.isNull()) {
            memberships.insert(student, membership);
        }
    }
    students = sortedByLastName(found);
    hasLoadedStudents = true;
    tableView->reloadData();
}

QString StudentListTableViewController::pointsText(qint64 points)
{
    return points == 1 ? QStringLiteral("1 point") : QStringLiteral("%1 points").arg(points);
}

QList<Record> StudentListTableViewController::sortedByLastName(QList<Record> students)
{
    const auto lastName = [](const Record& student) {
        // A one-word name is its own last name.
        return Common::getLastNameFromFullName(student.text(Key::fullName)).trimmed();
    };
    // As people sort names: by the language's alphabet ("Émile" with the E's), without
    // regard to case ("brown" before "Zimmer"), digits by their value; then by the whole name,
    // so that two Lees come by their first names.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(students.begin(), students.end(), [&](const Record& a, const Record& b) {
        const int byLastName = collator.compare(lastName(a), lastName(b));
        if (byLastName != 0) {
            return byLastName < 0;
        }
        return collator.compare(a.text(Key::fullName), b.text(Key::fullName)) < 0;
    });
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
        const Record& student = students.at(path.row);
        cell->setUpCellWithUser(student);
        // A student without a membership holds no points in the class: nothing is shown,
        // rather than a 0 that would look like a balance.
        const Record membership = memberships.value(student);
        cell->setDetailText(
            membership.isNull() ? QString() : pointsText(membership.integer(Key::pointsEarned)));
    } else if (loadFailed()) {
        cell->setUpMessageCell(FailureAlert::retryRowText);
    } else {
        cell->setUpLoadingCell();
    }
    return cell;
}

void StudentListTableViewController::didSelectRowAtIndexPath(TableView* table,
                                                             const IndexPath& path)
{
    if (!hasLoadedStudents && studentsLoader->retryTapped()) {
        table->deselectRowAtIndexPath(path, false);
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
