#pragma once

#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"
#include "views/ListLoader.h"

#include <QHash>
#include <QList>

class TableView;

// The class roster: every student who joined the class, by last name, each opening the
// student's detail.
class StudentListTableViewController : public ViewController,
                                       public TableViewDataSource,
                                       public TableViewDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("studentCell");
    static constexpr int rowHeight = 60;

    explicit StudentListTableViewController(QWidget* parent = nullptr);

    Record myClass; // input from the teacher home
    QList<Record> students;
    // Each student's membership of myClass, which holds the student's points in it.
    QHash<Record, Record> memberships;
    bool hasLoadedStudents = false;
    bool loadFailed() const; // the latest load failed: one row says so and retries
    Record selectedStudent;
    TableView* tableView = nullptr;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;

    // By the last names of their "fullName" as people sort names: the locale's collation,
    // without regard to case; one-word names by that word; one last name by the full name.
    static QList<Record> sortedByLastName(QList<Record> students);
    // "12 points", "1 point".
    static QString pointsText(qint64 points);

private:
    void loadStudents(const ListLoader::Finish& finish);
    void showStudents(const QList<Record>& found, const QList<Record>& ofClass);

    ListLoader* studentsLoader = nullptr;
};
