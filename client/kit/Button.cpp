/*
 * Draws a push button whose title, colour, image and background are looked up by its current
 * state. Setters store a value per state and request a repaint; painting and the size hint then
 * ask the current... getters, which work out the state and fall back to the normal value. Key and
 * focus handlers add pressing by Return and decide when the focus ring shows.
 */
#include "kit/Button.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

Button::Button(Type buttonType, QWidget* parent)
    : QAbstractButton(parent), type(buttonType), fontValue(Fonts::systemFont(17))
{
    if (type == Type::System) {
        titleColors[State::Normal] = Palette::tint();
        titleColors[State::Highlighted] = Palette::rgb(0, 122, 255, 0.2);
        titleColors[State::Disabled] = Palette::lightGray();
    } else {
        // The other states have no colour of their own here, so they show white too until one is
        // set.
        titleColors[State::Normal] = Palette::white();
    }
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

Button::Button(const QString& titleText, QWidget* parent) : Button(Type::System, parent)
{
    setTitle(titleText);
}

void Button::setTitle(const QString& titleText, State forStateValue)
{
    titles[forStateValue] = titleText;
    // The base class holds a single text, so only the normal title is copied to it; titles of
    // other states live in the map alone.
    if (forStateValue == State::Normal) {
        setText(titleText); // keeps QAbstractButton::text() and accessibility in step
    }
    updateGeometry();
    update();
}

// Gives exactly what was stored for that state, empty if nothing was; the fallback to the normal
// title happens in currentTitle().
QString Button::title(State stateValue) const
{
    return titles.value(stateValue);
}

QString Button::currentTitle() const
{
    return forState(titles, state());
}

void Button::setTitleColor(const QColor& color, State stateValue)
{
    titleColors[stateValue] = color;
    update();
}

QColor Button::titleColor(State stateValue) const
{
    return titleColors.value(stateValue);
}

QColor Button::currentTitleColor() const
{
    return forState(titleColors, state());
}

void Button::setTitleFont(const QFont& font)
{
    fontValue = font;
    updateGeometry();
    update();
}

void Button::setImage(const QPixmap& image, State stateValue)
{
    images[stateValue] = image;
    updateGeometry();
    update();
}

QPixmap Button::currentImage() const
{
    return forState(images, state());
}

void Button::setBackgroundImage(const QPixmap& image, State stateValue)
{
    backgroundImages[stateValue] = image;
    // The size hint ignores the background, so a repaint is enough and no new layout is requested.
    update();
}

QPixmap Button::currentBackgroundImage() const
{
    return forState(backgroundImages, state());
}

void Button::setSelected(bool value)
{
    selected = value;
    update();
}

// The order of the tests sets the priority: disabled wins over pressed, and pressed over selected.
// A selected button that is held down therefore reports Highlighted until it is released.
Button::State Button::state() const
{
    if (!isEnabled()) {
        return State::Disabled;
    }
    if (isDown()) {
        return State::Highlighted;
    }
    return selected ? State::Selected : State::Normal;
}

template <typename T> T Button::forState(const QMap<State, T>& values, State stateValue) const
{
    // A state without its own value shows the normal one.
    const auto found = values.constFind(stateValue);
    // If the normal state has no entry either, the result is a default value: an empty title, a
    // null image or an invalid colour.
    return found != values.constEnd() ? found.value() : values.value(State::Normal);
}

QSize Button::sizeHint() const
{
    const QFontMetrics metrics(fontValue);
    const QSize text = metrics.size(Qt::TextSingleLine, currentTitle());
    const QSize image = currentImage().size();
    // Title and image are drawn over each other in the centre, so the larger one counts, not the
    // sum. A title 60 wide with an image 24 wide gives 72; the height is at least 30.
    return {std::max(text.width(), image.width()) + 12,
            std::max({text.height(), image.height(), 30})};
}

// Layers go from back to front: background stretched to the whole button, image, title, press
// shading, focus ring. Shading comes after the title, so it darkens the text as well.
void Button::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap background = currentBackgroundImage();
    if (!background.isNull()) {
        painter.drawPixmap(rect(), background);
    }
    const QPixmap image = currentImage();
    if (!image.isNull()) {
        // Bounding by the image's own size means it can shrink but not grow. A 60 x 40 image in a
        // 30 x 30 button is shown at 30 x 20, starting at (0, 5).
        const QSize shown =
            image.size().scaled(size().boundedTo(image.size()), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2),
                           shown);
        painter.drawPixmap(target, image);
    }
    const QString titleText = currentTitle();
    if (!titleText.isEmpty()) {
        painter.setFont(fontValue);
        painter.setPen(currentTitleColor());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, titleText);
    }
    if (type == Type::Custom && isDown() && !background.isNull()) {
        // A custom button with art darkens while pressed, as the phone's do.
        painter.fillRect(rect(), QColor(0, 0, 0, 60));
    }
    if (showsFocus) {
        // The title colour always stands out from what the button is drawn on.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(currentTitleColor(), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 pixel pen is centred on the outline, so insetting by 1 keeps the whole stroke
        // inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

void Button::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        click();
        event->accept();
        return;
    }
    // Space is handled by the base class, so other keys must still reach it.
    QAbstractButton::keyPressEvent(event);
}

void Button::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    // Only a focus the user moved here by keyboard is shown; the window or an alert
    // giving the focus back keeps what was shown before.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        // A focus set from code with another reason clears the ring, even though the button now
        // has the focus.
        showsFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    }
    update();
}

void Button::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Must skip the same reasons as focusInEvent; clearing the flag here would leave nothing to
    // restore when the window is activated again.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        showsFocus = false;
    }
    update();
}
