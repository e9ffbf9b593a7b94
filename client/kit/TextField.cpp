#include "kit/TextField.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"
#include "kit/TextFieldDelegate.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

namespace {
// The field that is editing now. Kept here rather than read from Qt's focus, because a
// window that is not active (offscreen, tests) gets no focus events.
QPointer<TextField> firstResponder;
} // namespace

TextField::TextField(QWidget* parent)
    : QLineEdit(parent), placeholderColorValue(Palette::rgb(199, 199, 205))
{
    setFrame(false);
    // Only a tap starts editing: a window that opens must not hand the first field the
    // keyboard (screens react to the start of editing, e.g. by hiding the placeholder).
    setFocusPolicy(Qt::ClickFocus);
    setFont(Fonts::systemFont(17));
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, Qt::black);
    setPalette(colors);
}

void TextField::setPlaceholder(const QString& text)
{
    placeholderValue = text;
    placeholderColorValue = Palette::rgb(199, 199, 205);
    hasPlaceholderFont = false;
    update();
}

void TextField::setAttributedPlaceholder(const QString& text, const QColor& color,
                                         const QFont& font)
{
    placeholderValue = text;
    placeholderColorValue = color;
    hasPlaceholderFont = font != QFont();
    placeholderFontValue = font;
    update();
}

QFont TextField::placeholderFont() const
{
    return hasPlaceholderFont ? placeholderFontValue : font();
}

void TextField::setTextColor(const QColor& color)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Text, color);
    setPalette(colors);
}

void TextField::setSecureTextEntry(bool secure)
{
    setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
}

void TextField::becomeFirstResponder()
{
    setFocus(Qt::OtherFocusReason);
    beginEditing();
}

void TextField::resignFirstResponder()
{
    if (hasFocus()) {
        clearFocus();
    }
    endEditing();
}

void TextField::beginEditing()
{
    if (editing) {
        return;
    }
    if (firstResponder && firstResponder != this) {
        firstResponder->resignFirstResponder();
    }
    firstResponder = this;
    editing = true;
    if (fieldDelegate != nullptr) {
        fieldDelegate->textFieldDidBeginEditing(this);
    }
}

void TextField::endEditing()
{
    if (!editing) {
        return;
    }
    editing = false;
    if (firstResponder == this) {
        firstResponder = nullptr;
    }
    if (fieldDelegate != nullptr) {
        fieldDelegate->textFieldDidEndEditing(this);
    }
}

void TextField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (!text().isEmpty() || placeholderValue.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setFont(placeholderFont());
    painter.setPen(placeholderColorValue);
    const QMargins margins = textMargins();
    const QRect area = rect().marginsRemoved(margins).adjusted(2, 0, -2, 0);
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    painter.drawText(area, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, placeholderValue);
}

void TextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    beginEditing();
}

void TextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Another window taking activation does not end the edit; the field keeps its
    // keyboard when the window comes back.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        return;
    }
    endEditing();
}

void TextField::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    beginEditing();
}

void TextField::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        fieldDelegate != nullptr) {
        fieldDelegate->textFieldShouldReturn(this);
    }
    QLineEdit::keyPressEvent(event);
}
