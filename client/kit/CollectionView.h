/*
 * Declares a grid that keeps its loaded cells by section and its spare cells by identifier.
 * Register the cell factories and set the source first, then call reloadData(); the counts and
 * lookups answer from that last load and do not ask the source again.
 */
#pragma once

#include "kit/IndexPath.h"

#include <QHash>
#include <QList>
#include <QMargins>
#include <QScrollArea>
#include <QSize>
#include <functional>

class CollectionViewCell;
class CollectionViewDataSource;
class CollectionViewDelegate;

// A scrolling grid: items of itemSize flow left to right and wrap into rows. Cells are
// reused by identifier as in TableView; identifiers must be registered.
class CollectionView : public QScrollArea
{
    Q_OBJECT

public:
    using CellFactory = std::function<CollectionViewCell*(const QString& identifier)>;

    explicit CollectionView(QWidget* parent = nullptr);

    void setDataSource(CollectionViewDataSource* dataSource);
    void setDelegate(CollectionViewDelegate* delegate);
    void registerCell(const QString& identifier, CellFactory factory);
    // Meant to be called by the source while it supplies a cell; a pooled cell comes first, then
    // the factory. The path does not affect the choice.
    CollectionViewCell* dequeueReusableCellWithReuseIdentifier(const QString& identifier,
                                                               const IndexPath& path);

    void setItemSize(const QSize& size);
    QSize itemSize() const { return item; }
    void setSpacing(int interItem, int line);
    void setSectionInset(const QMargins& inset);
    void setBackgroundColor(const QColor& color);

    void reloadData();
    int numberOfSections() const { return static_cast<int>(sections.size()); }
    int numberOfItemsInSection(int section) const;
    CollectionViewCell* cellForItemAtIndexPath(const IndexPath& path) const;
    // The user's tap on an item (tests use this).
    void tapItemAtIndexPath(const IndexPath& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutItems();

    // Source and delegate are not owned and must stay valid while they are set.
    CollectionViewDataSource* source = nullptr;
    CollectionViewDelegate* gridDelegate = nullptr;
    QWidget* canvas;
    QHash<QString, CellFactory> factories;
    // Hidden spare cells, which remain children of the canvas.
    QHash<QString, QList<CollectionViewCell*>> pool;
    // Cells on display, indexed by section and then row.
    QList<QList<CollectionViewCell*>> sections;
    QSize item{100, 100};
    int interItemSpacing = 10;
    int lineSpacing = 10;
    QMargins inset{10, 10, 10, 10};
};
