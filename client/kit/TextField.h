#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QString>

class TextFieldDelegate;

// One line of text entry with a placeholder that has its own colour and font.
// Focus in (a tap, Tab) is "begin editing", focus out is "end editing"; only one field
// of the app edits at a time. Return is passed on to the screen (its default button)
// unless the delegate's textFieldShouldReturn answers false.
class TextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit TextField(QWidget* parent = nullptr);

    void setDelegate(TextFieldDelegate* delegate) { fieldDelegate = delegate; }
    TextFieldDelegate* delegate() const { return fieldDelegate; }

    // Plain placeholder: grey, in the field's font.
    void setPlaceholder(const QString& text);
    // Attributed placeholder: text with its own colour and, when given, font.
    void setAttributedPlaceholder(const QString& text, const QColor& color,
                                  const QFont& font = QFont());
    QString placeholder() const { return placeholderValue; }
    QColor placeholderColor() const { return placeholderColorValue; }
    QFont placeholderFont() const;

    void setTextColor(const QColor& color);
    void setSecureTextEntry(bool secure);
    bool isSecureTextEntry() const { return echoMode() == QLineEdit::Password; }
    void setTextAlignment(Qt::Alignment alignment) { setAlignment(alignment); }

    bool isEditing() const { return editing; }
    void becomeFirstResponder();
    void resignFirstResponder();
    // Takes the keyboard focus without beginning to edit: the placeholder stays until
    // the first key. How a screen that just appeared offers its first field.
    void focusWithoutEditing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void nameAfterPlaceholder();
    void beginEditing();
    void endEditing();

    TextFieldDelegate* fieldDelegate = nullptr;
    QString placeholderValue;
    QString placeholderName; // the accessible name the placeholder gave
    QColor placeholderColorValue;
    QFont placeholderFontValue;
    bool hasPlaceholderFont = false;
    bool editing = false;
    bool quietFocus = false;
};
