#pragma once

#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"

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
    bool hasLoadedStudents = false;
    bool loadFailed = false; // the latest load failed: one row says so and retries
    Record selectedStudent;
    TableView* tableView = nullptr;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;

    // By the last names of their "fullName", compared by character code: "Zed" before
    // "al", and no locale's rules. Students with one last name keep their order.
    static QList<Record> sortedByLastName(QList<Record> students);

private:
    void loadStudents();
    void showStudents(const QList<Record>& found);
};
