/*
 * Holds a screen's bar settings and emits changed when one is set, which lets a listener redraw
 * from the getters. Changes inside an adopted button item are passed on through the same signal.
 */
#include "kit/NavigationItem.h"

#include "kit/BarButtonItem.h"

NavigationItem::NavigationItem(QObject* parent) : QObject(parent) {}

void NavigationItem::setTitle(const QString& title)
{
    titleText = title;
    emit changed();
}

void NavigationItem::adopt(QPointer<BarButtonItem>& slot, BarButtonItem* barItem)
{
    // Setting the same item again must stop here, or the item would be deleted while still in its
    // slot.
    if (slot == barItem) {
        return;
    }
    if (slot) {
        slot->deleteLater();
    }
    slot = barItem;
    if (barItem != nullptr) {
        barItem->setParent(this);
        connect(barItem, &BarButtonItem::changed, this, &NavigationItem::changed);
    }
    emit changed();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem* barItem)
{
    adopt(left, barItem);
}

void NavigationItem::setRightBarButtonItem(BarButtonItem* barItem)
{
    adopt(right, barItem);
}

void NavigationItem::setBackButtonTitle(const QString& title)
{
    backTitle = title;
    emit changed();
}

void NavigationItem::setHidesBackButton(bool hides)
{
    hidesBack = hides;
    emit changed();
}
