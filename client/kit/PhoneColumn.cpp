#include "kit/PhoneColumn.h"

#include "kit/Window.h"

#include <QEvent>

PhoneColumn::PhoneColumn(QWidget* screen) : QScrollArea(screen), content(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus); // the controls are the keyboard's stops, not the area
    setAlignment(Qt::AlignCenter);
    setWidgetResizable(false);
    content->setFixedSize(Window::screenWidth, Window::screenHeight);
    setWidget(content);
    // The screen's own background shows through the area and the column.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    setGeometry(screen->rect());
    screen->installEventFilter(this);
}

bool PhoneColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QScrollArea::eventFilter(watched, event);
}
