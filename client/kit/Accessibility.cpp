#include "kit/Accessibility.h"

#include "kit/AccessibleAlert.h"
#include "kit/AccessibleCell.h"
#include "kit/AccessibleLabel.h"
#include "kit/AlertView.h"
#include "kit/CollectionViewCell.h"
#include "kit/Label.h"
#include "kit/TableViewCell.h"

#include <QAccessible>

namespace {

QAccessibleInterface* kitInterface(const QString& className, QObject* object)
{
    (void)className; // subclasses of the kit's widgets get the same interface
    if (auto* label = qobject_cast<Label*>(object)) {
        return new AccessibleLabel(label);
    }
    if (auto* row = qobject_cast<TableViewCell*>(object)) {
        return new AccessibleCell(row, [row] { emit row->tapped(); });
    }
    if (auto* item = qobject_cast<CollectionViewCell*>(object)) {
        return new AccessibleCell(item, [item] { emit item->tapped(); });
    }
    if (auto* alert = qobject_cast<AlertView*>(object)) {
        return new AccessibleAlert(alert);
    }
    return nullptr;
}

} // namespace

void Accessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(kitInterface);
        return true;
    }();
    (void)installed;
}

void Accessibility::nameChanged(QWidget* widget)
{
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    // A row or grid item is named by its labels: its name changed with them.
    for (QWidget* above = widget->parentWidget(); above != nullptr; above = above->parentWidget()) {
        if (qobject_cast<TableViewCell*>(above) != nullptr ||
            qobject_cast<CollectionViewCell*>(above) != nullptr) {
            QAccessibleEvent rowEvent(above, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&rowEvent);
            return;
        }
    }
}
