/*
 * Keeps the state of one bar button and announces title and enabled changes through a signal, so
 * whoever displays it can refresh. A tap comes in through trigger(), which runs the stored action
 * only while the item is enabled.
 */
#include "kit/BarButtonItem.h"

namespace {
QString systemTitle(BarButtonItem::SystemItem item)
{
    switch (item) {
    case BarButtonItem::SystemItem::Add:
        return QStringLiteral("+");
    case BarButtonItem::SystemItem::Done:
        return QStringLiteral("Done");
    case BarButtonItem::SystemItem::Cancel:
        return QStringLiteral("Cancel");
    case BarButtonItem::SystemItem::Edit:
        return QStringLiteral("Edit");
    case BarButtonItem::SystemItem::Save:
        return QStringLiteral("Save");
    }
    return {};
}
} // namespace

BarButtonItem::BarButtonItem(const QString& title, std::function<void()> onTap, QObject* parent)
    : QObject(parent), titleText(title), action(std::move(onTap))
{}

BarButtonItem::BarButtonItem(SystemItem item, std::function<void()> onTap, QObject* parent)
    : BarButtonItem(systemTitle(item), std::move(onTap), parent)
{}

// No action is stored here, so trigger() does nothing for such an item.
BarButtonItem::BarButtonItem(QWidget* customView, QObject* parent)
    : QObject(parent), custom(customView)
{}

BarButtonItem::~BarButtonItem()
{
    // The bar holds the custom view while the item is shown; the item owns it.
    if (custom) {
        // The guarded pointer is null if a parent widget already destroyed the view, which
        // prevents a second deletion.
        custom->deleteLater();
    }
}

void BarButtonItem::setTitle(const QString& title)
{
    titleText = title;
    emit changed();
}

void BarButtonItem::setEnabled(bool value)
{
    enabled = value;
    if (custom) {
        custom->setEnabled(value);
    }
    // Sent even when the value is unchanged.
    emit changed();
}

void BarButtonItem::trigger()
{
    if (enabled && action) {
        action();
    }
}
