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
    // A tap or Tab starts editing. A window that opens hands its first field the focus
    // without starting an edit (screens react to the start, e.g. by hiding the
    // placeholder), see focusWithoutEditing() and focusInEvent().
    setFocusPolicy(Qt::StrongFocus);
    setFont(Fonts::systemFont(17));
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, Qt::black);
    setPalette(colors);
}

void TextField::setPlaceholder(const QString& text)
{
    placeholderValue = text;
    nameAfterPlaceholder();
    placeholderColorValue = Palette::rgb(199, 199, 205);
    hasPlaceholderFont = false;
    update();
}

void TextField::setAttributedPlaceholder(const QString& text, const QColor& color,
                                         const QFont& font)
{
    placeholderValue = text;
    nameAfterPlaceholder();
    placeholderColorValue = color;
    hasPlaceholderFont = font != QFont();
    placeholderFontValue = font;
    update();
}

void TextField::nameAfterPlaceholder()
{
    // Screens clear the placeholder while the field is edited; the field keeps its name.
    // A name the screen gave it itself wins.
    if (placeholderValue.isEmpty() || accessibleName() != placeholderName) {
        return;
    }
    placeholderName = placeholderValue.left(1).toUpper() + placeholderValue.mid(1);
    setAccessibleName(placeholderName);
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

void TextField::focusWithoutEditing()
{
    quietFocus = true;
    setFocus(Qt::OtherFocusReason);
    quietFocus = false;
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
    QPainter painter(this);
    if (hasFocus()) {
        // Plainly the field the keys go to, whatever border the screen gave it.
        painter.setPen(QPen(Palette::tint(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    if (!text().isEmpty() || placeholderValue.isEmpty()) {
        return;
    }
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
    // The window coming back, or an alert going, returns the focus as it was: an edit
    // goes on, a field that was only offered stays so.
    const Qt::FocusReason reason = event->reason();
    if (quietFocus || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        return;
    }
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
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (fieldDelegate != nullptr && !fieldDelegate->textFieldShouldReturn(this)) {
            event->accept();
            return;
        }
        // QLineEdit ignores Return, so it travels on to the screen's default button.
        QLineEdit::keyPressEvent(event);
        return;
    }
    // A field that was only offered the focus starts its edit with the first key that
    // changes the text.
    const bool edits = !event->text().isEmpty() || event->key() == Qt::Key_Backspace ||
                       event->key() == Qt::Key_Delete;
    if (edits && event->key() != Qt::Key_Escape && event->key() != Qt::Key_Tab) {
        beginEditing();
    }
    QLineEdit::keyPressEvent(event);
}
