#pragma once

#include <QColor>
#include <QString>

class QWidget;
class ViewController;

// Stateless helpers shared by the screens: class codes, name splitting, the
// standard border and the standard navigation bar.
class Common
{
public:
    Common() = delete;

    // n capital letters A-Z, each drawn uniformly; empty for n <= 0.
    static QString randomStringWithLength(int length);
    // The text before the first space (U+0020 only); the whole name without one.
    static QString getFirstNameFromFullName(const QString& fullName);
    // The text from the last space on, the space included; the whole name without one.
    static QString getLastNameFromFullName(const QString& fullName);
    // Clips the view to its bounds and gives it a border of the colour, 1 point wide.
    static void setBorder(QWidget* view, const QColor& color);
    // Styles the bar of the screen's navigation stack and titles the screen "Quillora";
    // screens that want another title set it afterwards.
    static void setUpNavBar(ViewController* screen);
};
