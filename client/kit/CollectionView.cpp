/*
 * Fills a scrolling canvas with cells obtained from a data source and arranges them in rows. A
 * reload moves the current cells into a pool by identifier, then asks the source for each item;
 * the source can take cells back out of that pool through the dequeue call. Layout is a separate
 * pass, repeated when sizes, spacing or the viewport change, and it does not consult the source.
 * Taps travel from a cell through the position stored on it to the delegate.
 */
#include "kit/CollectionView.h"

#include "kit/CollectionViewCell.h"
#include "kit/CollectionViewDataSource.h"
#include "kit/CollectionViewDelegate.h"

#include <QResizeEvent>

namespace {
const char* const pathProperty = "quilloraIndexPath";
} // namespace

CollectionView::CollectionView(QWidget* parent) : QScrollArea(parent), canvas(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(canvas);
    // The canvas size is computed in layoutItems(), so the scroll area must not resize it.
    setWidgetResizable(false);
    setBackgroundColor(Qt::white);
}

// Only stores the pointer; the grid keeps its old contents until reloadData() is called.
void CollectionView::setDataSource(CollectionViewDataSource* dataSource)
{
    source = dataSource;
}

void CollectionView::setDelegate(CollectionViewDelegate* delegate)
{
    gridDelegate = delegate;
}

void CollectionView::registerCell(const QString& identifier, CellFactory factory)
{
    factories.insert(identifier, std::move(factory));
}

CollectionViewCell*
CollectionView::dequeueReusableCellWithReuseIdentifier(const QString& identifier,
                                                       const IndexPath& path)
{
    (void)path;
    QList<CollectionViewCell*>& free = pool[identifier];
    if (!free.isEmpty()) {
        // The cell still carries its old position and its tap connection; reloadData() replaces
        // the first and relies on the second.
        CollectionViewCell* cell = free.takeLast();
        cell->prepareForReuse();
        return cell;
    }
    const auto factory = factories.constFind(identifier);
    if (factory == factories.constEnd() || !factory.value()) {
        // Grids require registration; a plain cell keeps the grid usable.
        qWarning("CollectionView: no cell registered as %s", qPrintable(identifier));
        return new CollectionViewCell(identifier);
    }
    return factory.value()(identifier);
}

void CollectionView::setItemSize(const QSize& size)
{
    item = size;
    layoutItems();
}

void CollectionView::setSpacing(int interItem, int line)
{
    interItemSpacing = interItem;
    lineSpacing = line;
    layoutItems();
}

void CollectionView::setSectionInset(const QMargins& value)
{
    inset = value;
    layoutItems();
}

void CollectionView::setBackgroundColor(const QColor& color)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Window, color);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(colors);
    // setWidget() already made the canvas fill its own background, so it only needs the palette.
    canvas->setPalette(colors);
}

void CollectionView::reloadData()
{
    // Recycling has to come before the source is asked, or no old cell would be available and
    // every reload would create new ones.
    for (const QList<CollectionViewCell*>& section : sections) {
        for (CollectionViewCell* cell : section) {
            cell->hide();
            cell->setSelected(false);
            pool[cell->reuseIdentifier()].append(cell);
        }
    }
    sections.clear();
    if (source != nullptr) {
        const int sectionCount = std::max(0, source->numberOfSectionsInCollectionView(this));
        for (int s = 0; s < sectionCount; ++s) {
            // All sections exist before any cell is requested, so a source that queries the grid
            // meanwhile sees the full section count, with items not yet loaded reported as
            // missing.
            sections.append(QList<CollectionViewCell*>());
        }
        for (int s = 0; s < sectionCount; ++s) {
            const int items = std::max(0, source->numberOfItemsInSection(this, s));
            for (int i = 0; i < items; ++i) {
                CollectionViewCell* cell = source->cellForItemAtIndexPath(this, {s, i});
                if (cell == nullptr) {
                    cell = new CollectionViewCell();
                }
                if (cell->parentWidget() != canvas) {
                    cell->setParent(canvas);
                }
                // A valid property means the cell was connected on an earlier load. Connecting
                // again would report one tap several times, so this test must precede
                // setProperty() below.
                if (!cell->property(pathProperty).isValid()) {
                    connect(cell, &CollectionViewCell::tapped, this, [this, cell] {
                        // Read at tap time, not captured, because a reused cell may stand at
                        // another position by then.
                        const QPoint at = cell->property(pathProperty).toPoint();
                        tapItemAtIndexPath({at.x(), at.y()});
                    });
                }
                cell->setProperty(pathProperty, QPoint(s, i));
                sections[s].append(cell);
            }
        }
    }
    layoutItems();
}

void CollectionView::layoutItems()
{
    const int w = viewport()->width();
    int y = 0;
    for (const QList<CollectionViewCell*>& section : sections) {
        // An empty section still takes up its top and bottom inset.
        y += inset.top();
        // Items flow left to right; leftover width spreads evenly between them.
        const int room = std::max(item.width(), w - inset.left() - inset.right());
        // The last item in a row needs no spacing after it, hence the extra spacing added to the
        // room. With a width of 320, insets of 10, items 100 wide and spacing 10, room is 300 and
        // 310 / 110 gives 2 per row.
        const int perRow =
            std::max(1, (room + interItemSpacing) / (item.width() + interItemSpacing));
        // In that example the gap becomes (300 - 200) / 1 = 100, placing the columns at x = 10 and
        // 210. A short last row uses the same columns.
        const int gap = perRow > 1 ? (room - perRow * item.width()) / (perRow - 1) : 0;
        for (int i = 0; i < section.size(); ++i) {
            const int column = i % perRow;
            const int row = i / perRow;
            CollectionViewCell* cell = section.at(i);
            cell->setGeometry(inset.left() + column * (item.width() + gap),
                              y + row * (item.height() + lineSpacing), item.width(), item.height());
            cell->show();
        }
        // Rounds up: 3 items at 2 per row make 2 rows.
        const int rows = (static_cast<int>(section.size()) + perRow - 1) / perRow;
        y += rows * item.height() + std::max(0, rows - 1) * lineSpacing + inset.bottom();
    }
    // Growing the canvas can bring in the vertical scroll bar and narrow the viewport; the resize
    // event that follows lays the items out again.
    canvas->resize(w, std::max(y, viewport()->height()));
}

int CollectionView::numberOfItemsInSection(int section) const
{
    return section >= 0 && section < sections.size() ? static_cast<int>(sections[section].size())
                                                     : 0;
}

CollectionViewCell* CollectionView::cellForItemAtIndexPath(const IndexPath& path) const
{
    if (path.section < 0 || path.section >= sections.size()) {
        return nullptr;
    }
    // value() also covers a negative or too large row by returning nullptr.
    return sections[path.section].value(path.row, nullptr);
}

void CollectionView::tapItemAtIndexPath(const IndexPath& path)
{
    // A path without a cell is ignored, so the delegate hears only of items that are loaded.
    if (cellForItemAtIndexPath(path) != nullptr && gridDelegate != nullptr) {
        gridDelegate->didSelectItemAtIndexPath(this, path);
    }
}

void CollectionView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    layoutItems();
}
