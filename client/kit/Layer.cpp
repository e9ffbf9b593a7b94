#include "kit/Layer.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace {
const char* const layerProperty = "quilloraLayer";

QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}
} // namespace

Layer* Layer::of(QWidget* widget)
{
    if (Layer* existing = find(widget)) {
        return existing;
    }
    return new Layer(widget);
}

Layer* Layer::find(const QWidget* widget)
{
    if (widget == nullptr) {
        return nullptr;
    }
    return widget->property(layerProperty).value<Layer*>();
}

Layer::Layer(QWidget* widget) : QObject(widget), target(widget)
{
    widget->setProperty(layerProperty, QVariant::fromValue(this));
    widget->installEventFilter(this);
}

void Layer::setBackgroundColor(const QColor& color)
{
    background = color;
    target->update();
}

void Layer::setBorderColor(const QColor& color)
{
    border = color;
    target->update();
}

void Layer::setBorderWidth(double width)
{
    borderW = width;
    target->update();
}

void Layer::setCornerRadius(double value)
{
    radius = value;
    updateMask();
    target->update();
}

void Layer::setMasksToBounds(bool value)
{
    masks = value;
    updateMask();
    target->update();
}

bool Layer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != target) {
        return false;
    }
    if (event->type() == QEvent::Resize) {
        updateMask();
    } else if (event->type() == QEvent::Paint) {
        // Draw the background, let the widget paint itself, then draw the border over
        // it, as a layer composites around its view's content.
        paintBelow();
        static_cast<QObject*>(target)->event(event);
        paintAbove();
        return true;
    }
    return false;
}

void Layer::paintBelow()
{
    if (background.alpha() == 0) {
        return;
    }
    QPainter painter(target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(target->rect(), radius), background);
}

void Layer::paintAbove()
{
    if (borderW <= 0 || border.alpha() == 0) {
        return;
    }
    QPainter painter(target);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(border, borderW);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The border lies inside the bounds, as a layer's border does.
    const double half = borderW / 2.0;
    const QRectF inner = QRectF(target->rect()).adjusted(half, half, -half, -half);
    painter.drawPath(roundedPath(inner, std::max(0.0, radius - half)));
}

void Layer::updateMask()
{
    // Children are clipped to a widget's rectangle anyway; only rounded clipping needs a
    // mask. Views that draw images themselves also clip with antialiasing.
    if (masks && radius > 0 && !target->rect().isEmpty()) {
        const QPainterPath path = roundedPath(target->rect(), radius);
        target->setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else if (!target->mask().isEmpty()) {
        target->clearMask();
    }
}
