#pragma once

#include "kit/IndexPath.h"

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <functional>
#include <optional>

class Label;
class TableViewCell;
class TableViewDataSource;
class TableViewDelegate;

// A scrolling list of sections with optional header titles and rows of cells. Cells are
// reused by identifier: reloadData() returns every cell to its pool, and
// dequeueReusableCellWithIdentifier hands them out again (or makes a new one with the
// factory registered for the identifier).
class TableView : public QScrollArea
{
    Q_OBJECT

public:
    using CellFactory = std::function<TableViewCell*(const QString& identifier)>;

    explicit TableView(QWidget* parent = nullptr);

    void setDataSource(TableViewDataSource* dataSource);
    void setDelegate(TableViewDelegate* delegate);
    void registerCell(const QString& identifier, CellFactory factory);
    // A pooled cell, or a new one from the registered factory, or nullptr when the
    // identifier has neither (the data source then makes its own cell).
    TableViewCell* dequeueReusableCellWithIdentifier(const QString& identifier);

    void reloadData();
    // A view above the first section that scrolls with the rows, so that a tall text
    // over a list never hides the list. Sized to its height for the table's width.
    void setTableHeaderView(QWidget* view);
    QWidget* tableHeaderView() const { return headerView; }
    // What the table says when its data source gives it no row at all, a list that loaded
    // empty ("No tasks yet."), so that it never looks unfinished. Shown under the header
    // view and the section headers.
    void setEmptyMessage(const QString& message);
    QString emptyMessage() const;
    // Whether the empty message shows now.
    bool isShowingEmptyMessage() const;
    void setRowHeight(int height) { rowHeightValue = height; }
    int rowHeight() const { return rowHeightValue; }

    int numberOfSections() const { return static_cast<int>(sections.size()); }
    int numberOfRowsInSection(int section) const;
    QString headerTitleForSection(int section) const;
    // The shown cell of a row, or nullptr.
    TableViewCell* cellForRowAtIndexPath(const IndexPath& path) const;
    QRect rectForRowAtIndexPath(const IndexPath& path) const;

    // Selection made by the screen: highlights, does not tell the delegate.
    void selectRowAtIndexPath(const IndexPath& path, bool animated = false);
    void deselectRowAtIndexPath(const IndexPath& path, bool animated = false);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected; }
    // The user's tap on a row: selects it and tells the delegate (tests use this).
    void tapRowAtIndexPath(const IndexPath& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Section
    {
        QString title;
        Label* header = nullptr;
        QList<TableViewCell*> cells;
    };
    void recycleAll();
    void layoutRows();
    void putInReadingOrder();
    void showVisibleRows();
    Label* makeHeader(const QString& title);

    TableViewDataSource* source = nullptr;
    TableViewDelegate* tableDelegate = nullptr;
    QWidget* canvas;
    QWidget* headerView = nullptr;
    Label* emptyLabel = nullptr;
    QHash<QString, CellFactory> factories;
    QHash<QString, QList<TableViewCell*>> pool;
    QList<Label*> headerPool;
    QList<Section> sections;
    std::optional<IndexPath> selected;
    int rowHeightValue = 44;
};
