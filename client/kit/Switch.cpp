/*
 * Draws a two-state toggle and lets QAbstractButton keep the checked state and handle clicks. A
 * click emits valueChanged, while setOn() only changes the state; either change repaints through
 * toggled. The focus handlers keep showsFocus, which paintEvent reads to draw the ring instead of
 * asking for the focus itself.
 */
#include "kit/Switch.h"

#include "kit/Palette.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

Switch::Switch(QWidget* parent) : QAbstractButton(parent), onTint(Palette::rgb(76, 217, 100))
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    resize(sizeHint());
    // Only the user's taps are value changes; setOn() from code is not.
    connect(this, &QAbstractButton::clicked, this, [this](bool on) { emit valueChanged(on); });
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

void Switch::setOn(bool on, bool animated)
{
    (void)animated; // the knob jumps; a slide adds nothing a screen depends on
    setChecked(on);
}

void Switch::setOnTintColor(const QColor& color)
{
    onTint = color;
    update();
}

void Switch::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Room for the focus ring around the track.
    const QRectF track = QRectF(rect()).adjusted(3, 3, -3, -3);
    const double radius = track.height() / 2.0;
    painter.setPen(QPen(Palette::rgb(229, 229, 234), 1.5));
    painter.setBrush(isOn() ? onTint : Palette::white());
    painter.drawRoundedRect(track, radius, radius);
    // At the 51 by 31 size hint the track is 45 by 25 and the knob 23 wide, which puts x at 4 when
    // off and at 24 when on: one pixel inside the track at either end.
    const double knob = track.height() - 2;
    const double x = isOn() ? track.right() - knob - 1 : track.left() + 1;
    painter.setPen(QPen(Palette::rgb(0, 0, 0, 0.15), 0.5));
    painter.setBrush(isEnabled() ? Palette::white() : Palette::rgb(240, 240, 240));
    painter.drawEllipse(QRectF(x, track.top() + 1, knob, knob));
    if (showsFocus) {
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(Palette::tint(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, ring.height() / 2.0, ring.height() / 2.0);
    }
}

void Switch::keyPressEvent(QKeyEvent* event)
{
    // The base class answers Space itself; Return and Enter are added here through click(), so
    // they emit valueChanged as a tap does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Switch::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    // As a button: only a focus the keyboard moved here is shown.
    const Qt::FocusReason reason = event->reason();
    // Coming back to the window or closing a popup leaves the flag as it was, so a ring that
    // showed before shows again.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        showsFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    }
    update();
}

void Switch::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Losing the focus to another window or a popup does not clear the flag; other reasons do.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        showsFocus = false;
    }
    update();
}
