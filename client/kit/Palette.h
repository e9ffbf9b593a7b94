#pragma once

#include <QColor>

// The named colours of the app's look, kept in one place.
class Palette
{
public:
    static QColor rgb(int red, int green, int blue, double alpha = 1.0);

    static QColor navigationBar() { return rgb(88, 227, 195); }  // the standard bar colour
    static QColor popUpButton() { return rgb(68, 216, 175); }    // pop-up action buttons
    static QColor accent() { return rgb(70, 225, 182); }         // "Join Class", "Add Child"
    static QColor ringFilled() { return rgb(63, 220, 177); }     // progress ring, done part
    static QColor ringUnfilled() { return rgb(248, 248, 248); }  // progress ring, rest
    static QColor dimmedBackdrop() { return rgb(0, 0, 0, 0.6); } // behind pop-ups
    static QColor tint() { return rgb(0, 122, 255); }            // default control tint
    static QColor clear() { return rgb(0, 0, 0, 0.0); }
    static QColor white() { return rgb(255, 255, 255); }
    static QColor black() { return rgb(0, 0, 0); }
    static QColor gray() { return rgb(128, 128, 128); }
    static QColor lightGray() { return rgb(170, 170, 170); }
    static QColor red() { return rgb(255, 0, 0); }
    static QColor selectedCell() { return rgb(217, 217, 217); }
    static QColor separator() { return rgb(200, 199, 204); }
};
