/*
 * Shows a row of list widgets side by side, one per component, filled from the data source and
 * titled by the delegate. Setting either of them, or asking for a reload, throws the lists away
 * and builds them again, carrying the selected rows over. Row counts, titles and selection are
 * then read back from the lists themselves. The delegate hears of a user's choice through a list's
 * row-changed signal, which selections made by code keep silent.
 */
#include "kit/PickerView.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"
#include "kit/PickerViewDataSource.h"
#include "kit/PickerViewDelegate.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>

PickerView::PickerView(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    resize(320, 162);
}

void PickerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The screen may name the picker after its lists were built, so the name is copied again when
    // the picker is shown.
    for (QListWidget* column : std::as_const(columns)) {
        column->setAccessibleName(accessibleName());
    }
}

void PickerView::setDataSource(PickerViewDataSource* dataSource)
{
    source = dataSource;
    rebuild();
}

void PickerView::setDelegate(PickerViewDelegate* delegate)
{
    pickerDelegate = delegate;
    rebuild();
}

void PickerView::reloadAllComponents()
{
    rebuild();
}

// Without a data source the picker ends up with no columns, and the rows kept so far are lost.
void PickerView::rebuild()
{
    QList<int> kept;
    for (QListWidget* column : columns) {
        // A list with no current row reports -1, which is kept as row 0.
        kept.append(std::max(0, column->currentRow()));
        delete column;
    }
    columns.clear();
    if (source == nullptr) {
        return;
    }
    const int count = std::max(0, source->numberOfComponentsInPickerView(this));
    for (int c = 0; c < count; ++c) {
        auto* column = new QListWidget(this);
        column->setFont(Fonts::systemFont(20));
        column->setFrameShape(QFrame::NoFrame);
        column->setAccessibleName(accessibleName());
        // Tab reaches each column, and the one with the focus is framed in the tint colour.
        column->setFocusPolicy(Qt::StrongFocus);
        column->setStyleSheet(QStringLiteral("QListWidget:focus { border: 2px solid %1; }")
                                  .arg(Palette::tint().name()));
        const int rows = std::max(0, source->numberOfRowsInComponent(this, c));
        for (int r = 0; r < rows; ++r) {
            QString title = QString::number(r);
            if (pickerDelegate != nullptr) {
                title = pickerDelegate->titleForRow(this, r, c);
            }
            auto* entry = new QListWidgetItem(title, column);
            entry->setTextAlignment(Qt::AlignCenter);
        }
        // A picker always has a row selected: the first, or the one kept from before.
        if (rows > 0) {
            // With row 4 kept and only 3 rows now, min(4, 2) selects row 2.
            column->setCurrentRow(std::min(kept.value(c, 0), rows - 1));
        }
        // Connected after the row is set, so a rebuild never reports a selection to the delegate.
        connect(column, &QListWidget::currentRowChanged, this, [this, c](int row) {
            if (row >= 0 && pickerDelegate != nullptr) {
                pickerDelegate->didSelectRow(this, row, c);
            }
        });
        layout()->addWidget(column);
        columns.append(column);
    }
}

int PickerView::numberOfRowsInComponent(int component) const
{
    const QListWidget* column = columns.value(component, nullptr);
    return column != nullptr ? column->count() : 0;
}

void PickerView::selectRow(int row, int component, bool animated)
{
    (void)animated;
    QListWidget* column = columns.value(component, nullptr);
    if (column == nullptr || row < 0 || row >= column->count()) {
        return;
    }
    // Blocks the list's signals until the method returns; otherwise setCurrentRow would reach the
    // delegate through the connection made in rebuild().
    const QSignalBlocker quiet(column);
    column->setCurrentRow(row);
    column->scrollToItem(column->item(row), QAbstractItemView::PositionAtCenter);
}

// Gives -1 for an unknown component and for a column without rows.
int PickerView::selectedRowInComponent(int component) const
{
    const QListWidget* column = columns.value(component, nullptr);
    return column != nullptr ? column->currentRow() : -1;
}

// Reads the text stored at the last rebuild; the delegate is not asked again.
QString PickerView::titleForRow(int row, int component) const
{
    const QListWidget* column = columns.value(component, nullptr);
    const QListWidgetItem* entry = column != nullptr ? column->item(row) : nullptr;
    return entry != nullptr ? entry->text() : QString();
}

void PickerView::pickRow(int row, int component)
{
    QListWidget* column = columns.value(component, nullptr);
    if (column == nullptr || row < 0 || row >= column->count()) {
        return;
    }
    // Picking the current row changes nothing in the list, so no signal comes and the delegate is
    // told directly.
    if (column->currentRow() == row) {
        if (pickerDelegate != nullptr) {
            pickerDelegate->didSelectRow(this, row, component);
        }
        return;
    }
    column->setCurrentRow(row); // the row-changed signal tells the delegate
}
