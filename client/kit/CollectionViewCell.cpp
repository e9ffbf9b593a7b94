/*
 * Stretches a content widget over the whole cell and reports a tap when the mouse is released
 * inside it.
 */
#include "kit/CollectionViewCell.h"

#include <QMouseEvent>

CollectionViewCell::CollectionViewCell(const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent), identifier(reuseIdentifier), content(new QWidget(this))
{
    resize(100, 100);
}

void CollectionViewCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    content->setGeometry(rect());
}

void CollectionViewCell::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from passing to the parent widget.
    event->accept();
}

void CollectionViewCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (rect().contains(event->position().toPoint())) {
        emit tapped();
    }
    event->accept();
}
