#pragma once

#include <QAbstractButton>

// An on/off toggle. A tap flips it and emits valueChanged. Tab reaches it (a tap never takes
// the focus from a field); while Tab has it, it is ringed and Space or Return flips it.
class Switch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit Switch(QWidget* parent = nullptr);

    void setOn(bool on, bool animated = false);
    bool isOn() const { return isChecked(); }
    void setOnTintColor(const QColor& color);

    QSize sizeHint() const override { return {51, 31}; }
    // Whether the keyboard's focus is shown on it (reached by Tab).
    bool showsFocusRing() const { return showsFocus; }

signals:
    void valueChanged(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QColor onTint;
    bool showsFocus = false;
};
