/*
 * Builds the name from the cell's labels each time it is asked, so changed texts need no cache
 * here, and turns the press action into the tap callback.
 */
#include "kit/AccessibleCell.h"

#include "kit/Label.h"

AccessibleCell::AccessibleCell(QWidget* cell, std::function<void()> onTap)
    : QAccessibleWidget(cell, QAccessible::ListItem), tap(std::move(onTap))
{}

QString AccessibleCell::text(QAccessible::Text kind) const
{
    const QString given = QAccessibleWidget::text(kind);
    if (kind != QAccessible::Name || !given.isEmpty()) {
        return given;
    }
    // In the order they were made, which is reading order: a row's main text comes first.
    QStringList shown;
    for (const Label* label : widget()->findChildren<Label*>()) {
        // isVisibleTo(cell) ignores whether the cell itself is on screen, so a hidden cell still
        // gets its name.
        if (label->isVisibleTo(widget()) && !label->text().isEmpty()) {
            shown.append(label->text());
        }
    }
    return shown.join(QStringLiteral(", "));
}

QStringList AccessibleCell::actionNames() const
{
    return {pressAction()};
}

void AccessibleCell::doAction(const QString& actionName)
{
    // A disabled cell still lists the action but ignores it.
    if (actionName == pressAction() && widget()->isEnabled()) {
        tap();
    }
}
