/*
 * Sets up a frameless, transparent multi-line editor and decides which keys leave it: Ctrl+Return
 * is left unaccepted, other keys get the usual editing.
 */
#include "kit/TextView.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"

#include <QKeyEvent>

TextView::TextView(QWidget* parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setFont(Fonts::systemFont(17));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, Qt::black);
    colors.setColor(QPalette::PlaceholderText, Palette::rgb(199, 199, 205));
    setPalette(colors);
}

void TextView::setPlaceholder(const QString& text)
{
    // Compared before the new placeholder is stored: a name that still equals the old one follows
    // the change, one set separately stays.
    if (accessibleName() == placeholderText()) {
        setAccessibleName(text);
    }
    setPlaceholderText(text);
}

void TextView::keyPressEvent(QKeyEvent* event)
{
    // Key_Enter is the keypad's key, so both count.
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && (event->modifiers() & Qt::ControlModifier)) {
        event->ignore(); // on to the screen, which clicks its default button
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
