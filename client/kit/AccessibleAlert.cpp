/*
 * Falls back to the alert's own title and message only where the base class has no text, so a name
 * or description set on the widget wins.
 */
#include "kit/AccessibleAlert.h"

#include "kit/AlertView.h"

AccessibleAlert::AccessibleAlert(AlertView* alert)
    : QAccessibleWidget(alert, QAccessible::AlertMessage)
{}

QString AccessibleAlert::text(QAccessible::Text kind) const
{
    const QString given = QAccessibleWidget::text(kind);
    if (!given.isEmpty()) {
        return given;
    }
    const auto* alert = static_cast<const AlertView*>(widget());
    if (kind == QAccessible::Name) {
        return alert->title();
    }
    if (kind == QAccessible::Description) {
        return alert->message();
    }
    return given;
}
