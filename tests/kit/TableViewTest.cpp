/*
 * Runs a table and a grid against small lists in memory. TaskList and ClassGrid each act as data
 * source and delegate: reloadData() asks them for counts and cells, they dequeue a cell and fill
 * or return it, and a click comes back to them as a path that they record. The counters named made
 * tell new cells from reused ones. Each change to a list is followed by reloadData() on the view
 * that is checked next.
 */
#include "kit/TableView.h"

#include "kit/CollectionView.h"
#include "kit/CollectionViewCell.h"
#include "kit/CollectionViewDataSource.h"
#include "kit/CollectionViewDelegate.h"
#include "kit/Label.h"
#include "kit/TableViewCell.h"
#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"

#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Two sections of task names, as the task screens show them.
class TaskList : public TableViewDataSource, public TableViewDelegate
{
public:
    int numberOfSectionsInTableView(TableView*) override { return static_cast<int>(rows.size()); }
    int numberOfRowsInSection(TableView*, int section) override
    {
        return static_cast<int>(rows[section].size());
    }
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override
    {
        // Null when the pool is empty, as no test registers a maker for "taskCell". Only then is a
        // cell built, so made counts the cells created and not the rows served.
        TableViewCell* cell = table->dequeueReusableCellWithIdentifier("taskCell");
        if (cell == nullptr) {
            ++made;
            cell = new TableViewCell(TableViewCell::Style::Subtitle, "taskCell");
        }
        // Set on every call, because a reused cell still carries the text of the row it showed
        // before.
        cell->textLabel()->setText(rows[path.section][path.row]);
        cell->detailTextLabel()->setText("Due: 05/01");
        return cell;
    }
    QString titleForHeaderInSection(TableView*, int section) override
    {
        return section == 0 ? "Overdue Tasks" : "Uncompleted Tasks";
    }
    void didSelectRowAtIndexPath(TableView* table, const IndexPath& path) override
    {
        taps.append(path);
        // Asked during the callback, so it shows whether the selection is already in place when
        // the delegate is told. Without a selection the comparison is false.
        selectedWhenTold = table->indexPathForSelectedRow() == path;
    }

    // The outer list holds the sections, the inner ones their rows. An empty inner list is a
    // section without rows; an empty outer list is a table without sections.
    QList<QStringList> rows{{"Read"}, {"Write", "Count"}};
    int made = 0;
    QList<IndexPath> taps;
    bool selectedWhenTold = false;
};

// A long list shows only the rows near the view; scrolling brings the others in. Every
// row has its cell all the same, so what each row says can be read at once.
TEST(TableViewTest, LongListShowsTheRowsNearTheViewAndTheRestOnScrolling)
{
    TableView table;
    table.resize(375, 440); // ten rows of 44
    // A child of a window that is not shown is never visible, so the isVisible() checks below need
    // this.
    table.show();
    TaskList list;
    list.rows = {{}, {}};
    for (int i = 0; i < 300; ++i) {
        // 300 rows of 44 make 13200 pixels against a view of 440, so the first and the last row
        // can never be near it together.
        list.rows[1].append(QStringLiteral("Task %1").arg(i));
    }
    table.setDataSource(&list);
    table.reloadData();
    ASSERT_EQ(table.numberOfRowsInSection(1), 300);
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 299})->textLabel()->text(), "Task 299");
    EXPECT_TRUE(table.cellForRowAtIndexPath({1, 0})->isVisible());
    EXPECT_FALSE(table.cellForRowAtIndexPath({1, 299})->isVisible());

    table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());
    EXPECT_TRUE(table.cellForRowAtIndexPath({1, 299})->isVisible());
    EXPECT_FALSE(table.cellForRowAtIndexPath({1, 0})->isVisible());
}

TEST(TableViewTest, ShowsSectionsAndReusesCellsAcrossReloads)
{
    TableView table;
    table.resize(375, 500);
    TaskList list;
    table.setDataSource(&list);
    table.setDelegate(&list);
    table.reloadData();

    EXPECT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.headerTitleForSection(1), "Uncompleted Tasks");
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 1})->textLabel()->text(), "Count");
    EXPECT_EQ(list.made, 3);
    // Remembers the cells themselves, so that reuse can be told after the reload by identity and
    // not by text alone.
    QSet<TableViewCell*> first;
    for (const IndexPath& path : {IndexPath{0, 0}, IndexPath{1, 0}, IndexPath{1, 1}}) {
        first.insert(table.cellForRowAtIndexPath(path));
    }

    // The table now needs two cells and the first load made three, so nothing new has to be built.
    list.rows = {{}, {"Write", "Count"}};
    table.reloadData();
    EXPECT_EQ(list.made, 3); // every cell came from the pool
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    EXPECT_TRUE(first.contains(table.cellForRowAtIndexPath({1, 0})));
    // The cell may have belonged to another row before; the right text shows that it was filled
    // again.
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 0})->textLabel()->text(), "Write");
    // A path without a row gives null, so callers have to check before using the cell.
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0}), nullptr);
}

TEST(TableViewTest, ClickSelectsTheRowAndTellsTheDelegateUntilDeselected)
{
    TableView table;
    table.resize(375, 500);
    table.show();
    TaskList list;
    table.setDataSource(&list);
    table.setDelegate(&list);
    table.reloadData();

    TableViewCell* cell = table.cellForRowAtIndexPath({1, 1});
    // The position is in the cell's own coordinates, hence the centre of its rect() and not of its
    // geometry().
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    ASSERT_EQ(list.taps, QList<IndexPath>({{1, 1}}));
    EXPECT_TRUE(list.selectedWhenTold);
    EXPECT_TRUE(cell->isSelected());

    table.deselectRowAtIndexPath({1, 1}, true);
    EXPECT_FALSE(cell->isSelected());
    EXPECT_FALSE(table.indexPathForSelectedRow().has_value());

    table.selectRowAtIndexPath({0, 0}); // a screen's own selection tells nobody
    EXPECT_EQ(list.taps.size(), 1);
    // A reload drops the selection, even one made in code just before.
    table.reloadData();
    EXPECT_FALSE(table.indexPathForSelectedRow().has_value());
}

// The empty message takes the place of rows only when there are none at all, under the
// section headers; rows put it away again.
TEST(TableViewTest, EmptyMessageShowsOnlyWithoutAnyRow)
{
    TableView table;
    table.resize(375, 500);
    table.show();
    TaskList list;
    list.rows = {{}, {}};
    table.setDataSource(&list);
    table.setEmptyMessage("No tasks yet.");
    table.reloadData();
    EXPECT_TRUE(table.isShowingEmptyMessage());
    // Collects only labels that are on screen, so a message label that is kept but hidden does not
    // count. Headers are included, and trimmed() lets text with padding around it match.
    const auto shownLabels = [&] {
        QStringList texts;
        for (auto* label : table.findChildren<Label*>()) {
            if (label->isVisible()) {
                texts << label->text().trimmed();
            }
        }
        return texts;
    };
    EXPECT_TRUE(shownLabels().contains("No tasks yet."));
    EXPECT_TRUE(shownLabels().contains("Uncompleted Tasks"));

    list.rows = {{}, {"Write"}};
    table.reloadData();
    EXPECT_FALSE(table.isShowingEmptyMessage());
    EXPECT_FALSE(shownLabels().contains("No tasks yet."));

    TableView silent; // without a message an empty table shows nothing more
    silent.setDataSource(&list);
    // No sections at all this time, the emptiest case; the missing message alone must keep the
    // table quiet.
    list.rows = {};
    silent.reloadData();
    EXPECT_FALSE(silent.isShowingEmptyMessage());
}

TEST(TableViewTest, RegisteredFactoryMakesCellsForItsIdentifier)
{
    TableView table;
    int made = 0;
    table.registerCell("studentCell", [&made](const QString& id) {
        ++made;
        return new TableViewCell(TableViewCell::Style::Default, id);
    });
    // With nothing in the pool, dequeuing calls the registered maker and passes it the identifier,
    // which the new cell then reports as its own.
    TableViewCell* cell = table.dequeueReusableCellWithIdentifier("studentCell");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), "studentCell");
    EXPECT_EQ(made, 1);
    // Without a maker the result is null; this is what TaskList relies on to build its own cells.
    EXPECT_EQ(table.dequeueReusableCellWithIdentifier("unknownCell"), nullptr);
    // This cell was never returned to the table as a row, so the test deletes it itself.
    delete cell;
}

class ClassGrid : public CollectionViewDataSource, public CollectionViewDelegate
{
public:
    int numberOfItemsInSection(CollectionView*, int) override { return count; }
    CollectionViewCell* cellForItemAtIndexPath(CollectionView* grid, const IndexPath& path) override
    {
        // No null check as in TaskList: a maker for "classCell" has to be registered before the
        // grid is reloaded.
        return grid->dequeueReusableCellWithReuseIdentifier("classCell", path);
    }
    void didSelectItemAtIndexPath(CollectionView*, const IndexPath& path) override
    {
        taps.append(path.item());
    }
    int count = 5;
    QList<int> taps;
};

TEST(CollectionViewTest, FlowsItemsIntoRowsReusesCellsAndReportsTaps)
{
    CollectionView grid;
    grid.resize(375, 400);
    grid.show();
    // Three items take 300 of the 375 pixels and a fourth would need 400, so five items flow into
    // rows of three and two.
    grid.setItemSize({100, 120});
    int made = 0;
    grid.registerCell("classCell", [&made](const QString& id) {
        ++made;
        return new CollectionViewCell(id);
    });
    ClassGrid data;
    grid.setDataSource(&data);
    grid.setDelegate(&data);
    grid.reloadData();

    ASSERT_EQ(grid.numberOfItemsInSection(0), 5);
    const QRect first = grid.cellForItemAtIndexPath({0, 0})->geometry();
    const QRect fourth = grid.cellForItemAtIndexPath({0, 3})->geometry();
    EXPECT_EQ(first.size(), QSize(100, 120));
    EXPECT_EQ(grid.cellForItemAtIndexPath({0, 2})->geometry().top(), first.top());
    EXPECT_GT(fourth.top(), first.bottom()); // three fit in a row; the fourth wraps
    EXPECT_EQ(fourth.left(), first.left());

    data.count = 2;
    grid.reloadData();
    // Still the five of the first load: the two items left are served from the pool.
    EXPECT_EQ(made, 5);
    CollectionViewCell* cell = grid.cellForItemAtIndexPath({0, 1});
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    // The second item has index 1, counted from zero within its section.
    EXPECT_EQ(data.taps, QList<int>{1});
}

} // namespace
