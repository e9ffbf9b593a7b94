#pragma once

#include "kit/IndexPath.h"
#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"
#include "views/ListLoader.h"

#include <QList>
#include <optional>

class Button;
class Label;
class TableView;

// One task: its description, its points and who has done it. Every assignee (each
// student and parent holding a copy) is listed under "Incomplete" or "Completed".
// From here the teacher opens a student, edits the task or deletes it.
class TaskViewController : public ViewController,
                           public TableViewDataSource,
                           public TableViewDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("studentCell");
    static inline const QString unknownUserText = QStringLiteral("Unknown user");

    explicit TaskViewController(QWidget* parent = nullptr);

    Record task; // input from the task list
    // The assignees' User records; an assignee whose record could not be loaded is kept
    // as it is (not loaded), shown as "Unknown user" and cannot be selected.
    QList<Record> incompleteStudents;
    QList<Record> completedStudents;
    // Row for row with the two lists: the child a parent's copy names, null on a student's
    // own copy. A parent's row says whose parent it is: "Pat Adams (parent of Sam)".
    QList<Record> incompleteChildren;
    QList<Record> completedChildren;
    bool hasLoadedStudents = false;
    bool loadFailed() const; // the latest load failed: one row says so and retries
    std::optional<IndexPath> selectedIndexPath;

    Label* taskNameLabel = nullptr; // the name whole, however long: the bar cuts it
    Label* taskDescriptionLabel = nullptr;
    Label* numPointsLabel = nullptr;
    TableView* tableView = nullptr;
    Button* deleteButton = nullptr;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void editTask();
    void deleteTask();

    int numberOfSectionsInTableView(TableView* table) override;
    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    QString titleForHeaderInSection(TableView* table, int section) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;

private:
    void buildLayout();
    // The row's text: the assignee's full name, and whose parent it is for a parent's copy.
    QString rowText(const IndexPath& path) const;
    void showTaskFields();
    void loadAssignees(const ListLoader::Finish& finish);
    void showAssignees(const QList<Record>& copies);
    const QList<Record>& assigneesInSection(int section) const;
    static bool isKnown(const Record& user);

    Record selectedStudent;

    ListLoader* assigneesLoader = nullptr;
};
