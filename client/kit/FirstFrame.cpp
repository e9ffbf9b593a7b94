/*
 * Watches the whole application through an event filter until a widget gets a paint event, then
 * removes the filter, queues the work and deletes itself. The filter returns false throughout, so
 * no event is withheld.
 */
#include "kit/FirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

FirstFrame::FirstFrame(std::function<void(QWidget* window)> firstWork)
    : QObject(QCoreApplication::instance()), work(std::move(firstWork))
{}

void FirstFrame::then(std::function<void(QWidget* window)> work)
{
    QCoreApplication::instance()->installEventFilter(new FirstFrame(std::move(work)));
}

bool FirstFrame::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::Paint || !widget || painted) {
        return false;
    }
    painted = true;
    QCoreApplication::instance()->removeEventFilter(this);
    // Queued: the frame is finished and shown before the work begins.
    QMetaObject::invokeMethod(
        this,
        [this, window = QPointer<QWidget>(widget->window())] {
            // The QPointer hands over null if the window was destroyed while the call was queued.
            work(window);
            deleteLater();
        },
        Qt::QueuedConnection);
    return false;
}
