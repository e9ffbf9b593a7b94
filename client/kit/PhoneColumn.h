#pragma once

#include <QScrollArea>

class QWidget;

// Lets a screen whose controls sit at fixed places on the phone's screen (375 x 667 points)
// live in a window of any size: the controls go in a column of the phone's size, which stays
// in the middle of a larger screen and scrolls in a smaller one. It fills its screen and
// follows its size; the screen shows through it.
class PhoneColumn : public QScrollArea
{
    Q_OBJECT

public:
    explicit PhoneColumn(QWidget* screen);

    // The parent for the screen's controls, placed in the phone's points.
    QWidget* column() const { return content; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* content;
};
