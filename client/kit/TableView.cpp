/*
 * Stacks section headers and cells from top to bottom on one canvas widget inside a scroll area. A
 * reload returns the old cells and headers to their pools, asks the data source for sections and
 * then rows, and lays everything out. Layout gives every cell its place, while scrolling only
 * switches cells near the viewport between shown and hidden. A tap on a cell comes back through
 * the index path stored on it, selects the row and then tells the delegate. Setting a data source
 * or delegate does not load anything, so reloadData() has to follow.
 */
#include "kit/TableView.h"

#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "kit/TableViewCell.h"
#include "kit/TableViewDataSource.h"
#include "kit/TableViewDelegate.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace {
constexpr int headerHeight = 28;
// Holds a cell's place as a QPoint, x the section and y the row. Its presence also marks a cell
// whose tapped signal is already connected.
const char* const pathProperty = "quilloraIndexPath";
} // namespace

TableView::TableView(QWidget* parent) : QScrollArea(parent), canvas(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(canvas);
    // layoutRows() sets the canvas size itself; a resizable widget would be fitted to the viewport
    // by the scroll area instead.
    setWidgetResizable(false);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, Qt::white);
    setPalette(colors);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(colors);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TableView::showVisibleRows);
}

void TableView::setDataSource(TableViewDataSource* dataSource)
{
    source = dataSource;
}

void TableView::setDelegate(TableViewDelegate* delegate)
{
    tableDelegate = delegate;
}

void TableView::registerCell(const QString& identifier, CellFactory factory)
{
    factories.insert(identifier, std::move(factory));
}

// The cell recycled last is handed out first. Only pooled cells go through prepareForReuse(); one
// fresh from the factory does not. Recycling files a cell under the identifier the cell itself
// reports, so a factory must give its cells the identifier it was registered for, or they are not
// found here again.
TableViewCell* TableView::dequeueReusableCellWithIdentifier(const QString& identifier)
{
    QList<TableViewCell*>& free = pool[identifier];
    if (!free.isEmpty()) {
        TableViewCell* cell = free.takeLast();
        cell->prepareForReuse();
        return cell;
    }
    const auto factory = factories.constFind(identifier);
    if (factory != factories.constEnd() && factory.value()) {
        return factory.value()(identifier);
    }
    return nullptr;
}

void TableView::recycleAll()
{
    for (Section& section : sections) {
        for (TableViewCell* cell : section.cells) {
            cell->hide();
            cell->setSelected(false);
            if (cell->reuseIdentifier().isEmpty()) {
                // Deleted later, not at once, because a reload may be started by the delegate
                // while this very cell is still emitting tapped.
                cell->deleteLater(); // nobody can ask for it again
            } else {
                pool[cell->reuseIdentifier()].append(cell);
            }
        }
        if (section.header != nullptr) {
            section.header->hide();
            headerPool.append(section.header);
        }
    }
    sections.clear();
}

Label* TableView::makeHeader(const QString& title)
{
    // A pooled header keeps its font and colours, so only the title has to be set again.
    Label* header = headerPool.isEmpty() ? nullptr : headerPool.takeLast();
    if (header == nullptr) {
        header = new Label(canvas);
        header->setTextFont(Fonts::boldSystemFont(15));
        header->setTextColor(Palette::rgb(60, 60, 60));
        Layer::of(header)->setBackgroundColor(Palette::rgb(247, 247, 247));
    }
    header->setText(QStringLiteral("   ") + title);
    // The spoken name leaves out the spaces that indent the visible text.
    header->setAccessibleName(title);
    header->setProperty("title", title);
    header->show();
    return header;
}

void TableView::reloadData()
{
    // Recycling comes before the data source is asked, so the cells of the last load can be
    // dequeued during this one. The selection is dropped, as its path may now mean another row.
    recycleAll();
    selected.reset();
    if (source == nullptr) {
        layoutRows();
        return;
    }
    const int sectionCount = std::max(0, source->numberOfSectionsInTableView(this));
    for (int s = 0; s < sectionCount; ++s) {
        Section section;
        section.title = source->titleForHeaderInSection(this, s);
        if (!section.title.isEmpty()) {
            section.header = makeHeader(section.title);
        }
        sections.append(section);
    }
    // Rows are asked for after every section exists, as screens may look at the table.
    for (int s = 0; s < sectionCount; ++s) {
        const int rows = std::max(0, source->numberOfRowsInSection(this, s));
        for (int r = 0; r < rows; ++r) {
            const IndexPath path{s, r};
            TableViewCell* cell = source->cellForRowAtIndexPath(this, path);
            if (cell == nullptr) {
                cell = new TableViewCell(); // a missing cell shows as an empty row
            }
            if (cell->parentWidget() != canvas) {
                cell->setParent(canvas);
            }
            // A reused cell is still connected from its first use; connecting again would report
            // one tap several times. The path is read at the time of the tap, so a cell that moved
            // from section 0, row 3 to section 1, row 0 reports its new place.
            if (!cell->property(pathProperty).isValid()) {
                connect(cell, &TableViewCell::tapped, this, [this, cell] {
                    const QPoint at = cell->property(pathProperty).toPoint();
                    tapRowAtIndexPath({at.x(), at.y()});
                });
            }
            cell->setProperty(pathProperty, QPoint(s, r));
            sections[s].cells.append(cell);
        }
    }
    layoutRows();
}

// The table owns the view: setting another one, or null, deletes the one before.
void TableView::setTableHeaderView(QWidget* view)
{
    delete headerView;
    headerView = view;
    if (view != nullptr) {
        view->setParent(canvas);
        view->show();
    }
    layoutRows();
}

void TableView::setEmptyMessage(const QString& message)
{
    if (emptyLabel == nullptr) {
        emptyLabel = new Label(canvas);
        emptyLabel->setTextColor(Palette::gray());
        emptyLabel->setTextFont(Fonts::systemFont(17));
        emptyLabel->setTextAlignment(Qt::AlignCenter);
        emptyLabel->setNumberOfLines(0);
    }
    emptyLabel->setText(message);
    layoutRows();
}

QString TableView::emptyMessage() const
{
    return emptyLabel != nullptr ? emptyLabel->text() : QString();
}

// Asks isHidden() and not isVisible(), so the answer is right even while the table itself is not
// on screen.
bool TableView::isShowingEmptyMessage() const
{
    return emptyLabel != nullptr && !emptyLabel->isHidden();
}

// Walks down the canvas with y as the next free position. With a header view 50 high, a section
// header of 28 and rows of 44, the first row starts at 78 and the second at 122.
void TableView::layoutRows()
{
    const int w = viewport()->width();
    int y = 0;
    if (headerView != nullptr) {
        const int h = headerView->hasHeightForWidth() ? headerView->heightForWidth(w)
                                                      : headerView->sizeHint().height();
        headerView->setGeometry(0, 0, w, h);
        y = h;
    }
    for (int s = 0; s < sections.size(); ++s) {
        Section& section = sections[s];
        if (section.header != nullptr) {
            section.header->setGeometry(0, y, w, headerHeight);
            y += headerHeight;
        }
        for (int r = 0; r < section.cells.size(); ++r) {
            int h = rowHeightValue;
            if (tableDelegate != nullptr) {
                const int asked = tableDelegate->heightForRowAtIndexPath(this, {s, r});
                // A height of 0 from the delegate is used as it is; only a negative one falls back
                // to the table's row height.
                h = asked >= 0 ? asked : rowHeightValue;
            }
            section.cells.at(r)->setGeometry(0, y, w, h);
            y += h;
        }
    }
    putInReadingOrder();
    if (emptyLabel != nullptr) {
        bool noRows = true;
        for (const Section& section : std::as_const(sections)) {
            noRows = noRows && section.cells.isEmpty();
        }
        const bool show = noRows && !emptyLabel->text().isEmpty();
        emptyLabel->setVisible(show);
        if (show) {
            // The message is inset by 16 at each side and is at least one row high: text 20 high
            // gives max(44, 36) = 44, text 60 high gives 76.
            const int h = std::max(rowHeightValue, emptyLabel->heightForWidth(w - 32) + 16);
            emptyLabel->setGeometry(16, y, w - 32, h);
            y += h;
        }
    }
    // The canvas is never shorter than the viewport. Resizing it may leave the scroll position
    // unchanged, and then no signal comes, so the visible rows are worked out explicitly
    // afterwards.
    canvas->resize(w, std::max(y, viewport()->height()));
    showVisibleRows();
}

// Pooled cells and headers keep the stacking place of their earlier use, so each layout raises
// them all again in order.
void TableView::putInReadingOrder()
{
    // Screen readers walk a widget's children in their stacking order: each header, then
    // its rows, section after section. Headers and rows never overlap, so nothing else
    // shows the order.
    for (const Section& section : std::as_const(sections)) {
        if (section.header != nullptr) {
            section.header->raise();
        }
        for (TableViewCell* cell : section.cells) {
            cell->raise();
        }
    }
}

void TableView::showVisibleRows()
{
    // Showing a widget costs far more than making it, so only the rows in view and a
    // screenful either side are shown: a list of hundreds appears as fast as a short one.
    const int top = verticalScrollBar()->value();
    const int margin = viewport()->height();
    // At scroll position 1000 in a viewport 600 high, this covers 400 to 2200. Cells outside it
    // are hidden but keep their geometry, so their rectangles can still be asked for.
    const QRect shown(0, top - margin, viewport()->width(), viewport()->height() + 2 * margin);
    for (const Section& section : std::as_const(sections)) {
        for (TableViewCell* cell : section.cells) {
            cell->setVisible(cell->geometry().intersects(shown));
        }
    }
}

int TableView::numberOfRowsInSection(int section) const
{
    return section >= 0 && section < sections.size()
               ? static_cast<int>(sections[section].cells.size())
               : 0;
}

QString TableView::headerTitleForSection(int section) const
{
    return section >= 0 && section < sections.size() ? sections[section].title : QString();
}

// Also returns cells hidden because they are out of view, since a reload makes a cell for every
// row. A path outside the table gives nullptr.
TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& path) const
{
    if (path.section < 0 || path.section >= sections.size()) {
        return nullptr;
    }
    return sections[path.section].cells.value(path.row, nullptr);
}

QRect TableView::rectForRowAtIndexPath(const IndexPath& path) const
{
    const TableViewCell* cell = cellForRowAtIndexPath(path);
    return cell != nullptr ? cell->geometry() : QRect();
}

void TableView::selectRowAtIndexPath(const IndexPath& path, bool animated)
{
    // One row is selected at a time. The old one is cleared first, so a path without a cell leaves
    // the table with no selection.
    if (selected) {
        deselectRowAtIndexPath(*selected, false);
    }
    if (TableViewCell* cell = cellForRowAtIndexPath(path)) {
        cell->setSelected(true, animated);
        selected = path;
    }
}

void TableView::deselectRowAtIndexPath(const IndexPath& path, bool animated)
{
    if (TableViewCell* cell = cellForRowAtIndexPath(path)) {
        cell->setSelected(false, animated);
    }
    // The path may refer to the stored selection itself, as when selectRowAtIndexPath() calls
    // this, so it must not be read after the reset.
    if (selected && *selected == path) {
        selected.reset();
    }
}

void TableView::tapRowAtIndexPath(const IndexPath& path)
{
    if (cellForRowAtIndexPath(path) == nullptr) {
        return;
    }
    selectRowAtIndexPath(path);
    if (tableDelegate != nullptr) {
        // Comes last: the delegate already finds the row selected, and it may reload the table,
        // which recycles the cells.
        tableDelegate->didSelectRowAtIndexPath(this, path);
    }
}

void TableView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Rows are as wide as the viewport, and the heights of the header view and the message can
    // depend on that width, so everything is laid out again.
    layoutRows();
}
