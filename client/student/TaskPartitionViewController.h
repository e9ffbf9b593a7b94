#pragma once

#include "kit/IndexPath.h"
#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"
#include "views/ListLoader.h"

#include <QHash>
#include <QList>
#include <optional>

class Button;
class QVBoxLayout;
class TableView;

// A person's tasks split by state, the common part of "My Tasks" and a class's task board:
// every TaskCompletion whose "asignee" is `student`, with its Task, sorted into overdue,
// uncompleted and completed (each by due date), and tasks of another class than
// `classToShow` (when set) or that could not be loaded into `other`, never shown. A table
// shows the overdue and uncompleted tasks; a tapped task opens "toTask", and
// `completedTasksButton` opens "toCompletedTasks" with the completed ones.
//
// Subclasses build on viewDidLoad (which lays out the table over the button in
// `partitionLayout`, where they may add their own views) and call this class's
// viewWillAppear and prepareForSegue from theirs.
class TaskPartitionViewController : public ViewController,
                                    public TableViewDataSource,
                                    public TableViewDelegate
{
    Q_OBJECT
    // Screens of other workspaces hand the person over by name, without including this one.
    Q_PROPERTY(Record student MEMBER student)

public:
    static inline const QString cellIdentifier = QStringLiteral("taskCell");

    Record student;     // whose copies are shown (the "asignee"); none: the session user's
    Record classToShow; // the filter class, or none for every class

    QList<Record> overdueTasks;
    QList<Record> uncompletedTasks;
    QList<Record> completedTasks;
    QList<Record> other;
    // The copy each listed task is shown by: the student's own, or, in a parent's view of
    // a child, the parent's copy for that child where there is one (the one the parent marks).
    QHash<Record, Record> copyOfTask;
    bool hasLoadedTasks = false;
    bool loadFailed() const; // the latest load failed: one row says so and retries
    std::optional<IndexPath> selectedIndexPath;
    TableView* tableView = nullptr;
    Button* completedTasksButton = nullptr;

    void viewDidLoad() override;
    // Loads the lists afresh, every time; they follow the store's changes while shown.
    void viewWillAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    // Orders the three shown lists by due date, earliest first.
    void sortTaskArrays();

    int numberOfSectionsInTableView(TableView* table) override;
    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    QString titleForHeaderInSection(TableView* table, int section) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;

protected:
    explicit TaskPartitionViewController(QWidget* parent = nullptr);

    QVBoxLayout* partitionLayout = nullptr;

private:
    void issueLoad(const ListLoader::Finish& finish);
    void sortTasks(const QList<Record>& copies);
    void sortTask(const Record& copy, const Record& task);
    void finishLoading();
    const QList<Record>& tasksInSection(int section) const;

    ListLoader* tasksLoader = nullptr;
};
