#pragma once

#include <QAbstractButton>

// An on/off toggle. A tap flips it and emits valueChanged.
class Switch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit Switch(QWidget* parent = nullptr);

    void setOn(bool on, bool animated = false);
    bool isOn() const { return isChecked(); }
    void setOnTintColor(const QColor& color);

    QSize sizeHint() const override { return {51, 31}; }

signals:
    void valueChanged(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor onTint;
};
