/*
 * Filters the events of the view and its current container, adding each change of the container's
 * size to the view's own.
 */
#include "views/ContainerStretch.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

ContainerStretch::ContainerStretch(QWidget* stretchedView)
    : QObject(stretchedView), view(stretchedView)
{
    view->installEventFilter(this);
    watch(view->parentWidget());
}

bool ContainerStretch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view && event->type() == QEvent::ParentChange) {
        watch(view->parentWidget());
    } else if (watched == container && event->type() == QEvent::Resize) {
        const QSize newSize = static_cast<QResizeEvent*>(event)->size();
        // Adds the difference, not the new size: a container growing from 300x400 to 300x450 makes
        // a 320x480 view 320x530.
        view->resize(view->size() + (newSize - containerSize));
        containerSize = newSize;
    }
    // False lets both widgets still handle their events.
    return false;
}

void ContainerStretch::watch(QWidget* newContainer)
{
    if (container == newContainer) {
        return;
    }
    if (container) {
        container->removeEventFilter(this);
    }
    container = newContainer;
    if (container) {
        containerSize = container->size();
        container->installEventFilter(this);
    }
}
