#pragma once

#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"
#include "views/ListLoader.h"

#include <QDateTime>
#include <QList>
#include <QString>

class TableView;

// "Points history": every move of one membership's points, newest first, each in words:
// what it was for (the task, the reward or the teacher's note), the points it moved, signed,
// and when. The ledger is the store's; this screen only reads it. Opened from the student's
// class board, from a parent's view of a child and from the teacher's student detail, all
// through "toPointsHistory", which hands over the membership.
class PointsHistoryViewController : public ViewController,
                                    public TableViewDataSource,
                                    public TableViewDelegate
{
    Q_OBJECT

public:
    static inline const QString cellIdentifier = QStringLiteral("pointsCell");
    static inline const QString loadingText = QStringLiteral("Loading points...");
    static inline const QString emptyText = QStringLiteral("No points yet.");

    explicit PointsHistoryViewController(QWidget* parent = nullptr);

    Record classMember; // input: the membership whose ledger is shown

    QList<Record> entries; // newest first
    bool hasLoadedEntries = false;
    bool loadFailed() const; // the latest load failed: one row says so and retries
    TableView* tableView = nullptr;

    void viewDidLoad() override;

    // "+10", "-5", "0".
    static QString amountText(qint64 amount);
    // The row's main text: the entry's title, or the kind of move when it has none.
    static QString titleText(const Record& entry);
    // The row's detail: "+10 · Task done · 03/14/2026" (the date in the device's zone).
    static QString detailText(const Record& entry);
    // The kind of move in words, from the entry's "reason".
    static QString reasonText(const QString& reason);

    int numberOfRowsInSection(TableView* table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override;
    QString titleForHeaderInSection(TableView* table, int section) override;
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override;

private:
    void loadEntries(const ListLoader::Finish& finish);
    void showEntries(QList<Record> found);
    // The one row shown instead of entries: loading, failed, or none; empty when entries show.
    QString placeholderText() const;
    ListLoader* entriesLoader = nullptr;
};
