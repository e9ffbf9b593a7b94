/*
 * Shows a membership's ledger by having a ListLoader run loadEntries, whose answer reaches
 * showEntries through the fill handed to finish. showEntries turns the found records round into
 * entries, raises hasLoadedEntries and reloads the table, and the data source methods then build
 * rows from that state. placeholderText is the switch they share: a non-empty text means one row
 * showing it, an empty one means a row per entry. The header's balance comes from classMember and
 * is refreshed beside the ledger, outside the loader.
 */
#include "views/PointsHistoryViewController.h"

#include "kit/Label.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"

#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

PointsHistoryViewController::PointsHistoryViewController(QWidget* parent) : ViewController(parent)
{}

void PointsHistoryViewController::viewDidLoad()
{
    // Points that move while the history is open add their entries as they happen.
    entriesLoader = new ListLoader(
        this, {Kind::PointsEntry, Kind::ClassMember},
        [this](const ListLoader::Finish& finish) { loadEntries(finish); },
        [this] {
            // Copied before the table reloads, because placeholderText reads the flag while the
            // rows are being built.
            hasLoadedEntries = entriesLoader->isLoaded();
            tableView->reloadData();
        });
    setTitle(QStringLiteral("Points history"));
    tableView = new TableView(this);
    tableView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new TableViewCell(TableViewCell::Style::Subtitle, identifier);
    });
    tableView->setDataSource(this);
    tableView->setDelegate(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView);
    // Comes last, since the loader's callbacks use tableView, which is null until the lines above
    // have run.
    entriesLoader->load();
}

bool PointsHistoryViewController::loadFailed() const
{
    // The loader is made in viewDidLoad; before that there is no load that could have failed.
    return entriesLoader && entriesLoader->isFailed();
}

void PointsHistoryViewController::loadEntries(const ListLoader::Finish& finish)
{
    // Oldest first is the order the store keeps; the screen turns it round.
    Query ledger(Kind::PointsEntry);
    ledger.whereEqual(Key::member, classMember).orderAscending(Key::createdAt);
    QPointer<PointsHistoryViewController> screen(this);
    // A failure is said as such: an empty history would tell the person no points ever moved.
    ObjectStore::shared().findAll(ledger, [screen, finish](QList<Record> found, StoreError error) {
        finish(error, [screen, found] { screen->showEntries(found); });
    });
    // The balance in the header, read with the ledger rather than as the opener last saw it.
    if (classMember.isNull()) {
        return;
    }
    // This answer bypasses the loader: on an error the table is still redrawn, but no retry row
    // appears and the entries stay. The check on screen covers one that was closed before the
    // answer came.
    ObjectStore::shared().reloadRecord(classMember, [screen](Record, StoreError) {
        if (screen) {
            screen->tableView->reloadData();
        }
    });
}

void PointsHistoryViewController::showEntries(QList<Record> found)
{
    // A ledger of +10 and then -5 becomes -5, +10.
    std::reverse(found.begin(), found.end());
    entries = std::move(found);
    hasLoadedEntries = true;
    tableView->reloadData();
}

QString PointsHistoryViewController::amountText(qint64 amount)
{
    // QString::number writes the minus itself, so just a gain needs its sign added; 0 stays bare.
    return amount > 0 ? QStringLiteral("+%1").arg(amount) : QString::number(amount);
}

QString PointsHistoryViewController::reasonText(const QString& reason)
{
    if (reason == PointsReason::taskCompleted) {
        return QStringLiteral("Task done");
    }
    if (reason == PointsReason::taskUnmarked) {
        return QStringLiteral("Task marked not done");
    }
    if (reason == PointsReason::rewardClaimed) {
        return QStringLiteral("Reward claimed");
    }
    if (reason == PointsReason::award) {
        return QStringLiteral("From the teacher");
    }
    if (reason == PointsReason::deduction) {
        return QStringLiteral("Taken by the teacher");
    }
    if (reason == PointsReason::opening) {
        return QStringLiteral("Points from before");
    }
    // A reason not matched above still gets words, so the row is not left blank.
    return QStringLiteral("Points moved");
}

QString PointsHistoryViewController::titleText(const Record& entry)
{
    const QString title = entry.text(Key::title);
    return title.isEmpty() ? reasonText(entry.text(Key::reason)) : title;
}

QString PointsHistoryViewController::detailText(const Record& entry)
{
    // An entry of 10 for a finished task reads "+10 · Task done · 03/14/2026" when it has a title,
    // and "+10 · 03/14/2026" when it has none.
    QStringList parts{amountText(entry.integer(Key::amount))};
    // Without a title the main text already names the kind of move.
    if (!entry.text(Key::title).isEmpty()) {
        parts << reasonText(entry.text(Key::reason));
    }
    parts << entry.createdAt().toLocalTime().toString(QStringLiteral("MM/dd/yyyy"));
    return parts.join(QStringLiteral(" · "));
}

QString PointsHistoryViewController::placeholderText() const
{
    // Tested first: entries is also empty before a load has answered, and that must not read as
    // "No points yet."
    if (!hasLoadedEntries) {
        return entriesLoader->placeholderText(loadingText);
    }
    return entries.isEmpty() ? emptyText : QString();
}

int PointsHistoryViewController::numberOfRowsInSection(TableView*, int)
{
    // Uses the same test as cellForRowAtIndexPath; if the two disagreed, a row could be asked for
    // that entries does not have.
    return placeholderText().isEmpty() ? static_cast<int>(entries.size()) : 1;
}

TableViewCell* PointsHistoryViewController::cellForRowAtIndexPath(TableView* table,
                                                                  const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    const QString placeholder = placeholderText();
    if (!placeholder.isEmpty()) {
        cell->textLabel()->setText(placeholder);
        // A reused cell may still hold the detail line of an entry.
        cell->detailTextLabel()->setText(QString());
        return cell;
    }
    const Record& entry = entries.at(path.row);
    cell->textLabel()->setText(titleText(entry));
    cell->detailTextLabel()->setText(detailText(entry));
    return cell;
}

QString PointsHistoryViewController::titleForHeaderInSection(TableView*, int)
{
    // The class when the membership came with it.
    const QString points =
        QStringLiteral("%1 points now").arg(classMember.integer(Key::pointsEarned));
    const Record theClass = classMember.reference(Key::theClass);
    // A class that was not fetched has no name to show, so the points stand alone; with a class
    // named Biology, 12 points read "Biology: 12 points now".
    if (!theClass.isNull() && theClass.isDataAvailable()) {
        return theClass.text(Key::name) + QStringLiteral(": ") + points;
    }
    return points;
}

void PointsHistoryViewController::didSelectRowAtIndexPath(TableView* table, const IndexPath& path)
{
    // Entry rows have no action of their own, so the tap just loses its highlight and the result
    // of retryTapped is not needed.
    table->deselectRowAtIndexPath(path, false);
    entriesLoader->retryTapped(); // the failure row: try again
}
