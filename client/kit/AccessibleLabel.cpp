/*
 * Asks the base class first and reads the label's current text only for an empty name; other kinds
 * pass through unchanged.
 */
#include "kit/AccessibleLabel.h"

#include "kit/Label.h"

AccessibleLabel::AccessibleLabel(Label* label) : QAccessibleWidget(label, QAccessible::StaticText)
{}

QString AccessibleLabel::text(QAccessible::Text kind) const
{
    const QString given = QAccessibleWidget::text(kind);
    if (kind != QAccessible::Name || !given.isEmpty()) {
        return given;
    }
    return static_cast<const Label*>(widget())->text();
}
