#pragma once

#include "kit/IndexPath.h"
#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"

#include <QHash>
#include <QList>
#include <optional>

class TableView;

// "Completed Tasks": the completed tasks the opening list handed over, in its order (by
// due date). A snapshot: it never loads from the store. A tapped task opens the task
// screen, where it can be marked incomplete.
class CompletedTasksTableViewController : public ViewController,
                                          public TableViewDataSource,
                                          public TableViewDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("completedTaskCell");

    explicit CompletedTasksTableViewController(QWidget* parent = nullptr);

    QList<Record> completedTasks;     // input from the opening list
    QHash<Record, Record> copyOfTask; // input: the copy each task is shown by
    std::optional<IndexPath> selectedIndexPath;
    TableView* tableView = nullptr;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;
};
