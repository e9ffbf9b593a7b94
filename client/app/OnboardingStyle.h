#pragma once

#include <QString>

class Button;
class QWidget;
class TextField;
class ViewController;

// The look the log-in, sign-up and role-choice screens share: white fields and
// buttons on the app's green, in one column. Controls go in the screen's PhoneColumn, which
// keeps them the phone's size in the middle of any window.
class OnboardingStyle
{
public:
    OnboardingStyle() = delete;

    static constexpr int margin = 40;
    static constexpr int rowHeight = 44;
    static constexpr int rowSpacing = 56;

    static void applyBackground(ViewController* screen);
    // The app's name as a heading, its top at y.
    static void addLogo(QWidget* column, int y);
    // A full-width field, its top at y, with white text.
    static TextField* makeField(QWidget* column, int y);
    // A full-width white-bordered button, its top at y.
    static Button* makeButton(QWidget* column, const QString& title, int y);
    // The column the screen's controls go in (made on the first call).
    static QWidget* columnOf(ViewController* screen);
};
