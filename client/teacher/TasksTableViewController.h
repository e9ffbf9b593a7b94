#pragma once

#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"

#include <QList>

class ListLoader;
class TableView;

// Every task the teacher has set, by due date: the way into the editor for a new task
// and into the detail of each task. Reloads whenever it is about to be shown, so the
// editor's changes show on return, and when a task changes in the store.
class TasksTableViewController : public ViewController,
                                 public TableViewDataSource,
                                 public TableViewDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("taskTableViewCell");

    explicit TasksTableViewController(QWidget* parent = nullptr);

    Record myClass; // input from the teacher home, handed on to the editor
    QList<Record> tasks;
    bool hasLoadedTasks = false;
    bool loadFailed() const; // the latest load failed: one row says so and retries
    Record selectedTask;
    TableView* tableView = nullptr;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void addTask();

    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;

    // "Due: MM/dd" in the device's time zone.
    static QString dueText(const QDateTime& dueDate);

private:
    ListLoader* tasksLoader = nullptr;
};
