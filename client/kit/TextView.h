#pragma once

#include <QPlainTextEdit>
#include <QString>

// Several lines of text entry, for texts such as a description. Return starts a new
// line; Tab and Shift+Tab leave the view as they leave a field, and Ctrl+Return is
// passed on to the screen's default button.
class TextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TextView(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text) { setPlainText(text); }
    // The placeholder names the view for screen readers too, unless the screen named it.
    void setPlaceholder(const QString& text);
    QString placeholder() const { return placeholderText(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
