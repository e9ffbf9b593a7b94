#pragma once

#include <QString>

class Button;
class TextField;
class ViewController;

// The look the log-in, sign-up and role-choice screens share: white fields and
// buttons on the app's green, in one column.
class OnboardingStyle
{
public:
    OnboardingStyle() = delete;

    static constexpr int margin = 40;
    static constexpr int rowHeight = 44;
    static constexpr int rowSpacing = 56;

    static void applyBackground(ViewController* screen);
    // The app's name as a heading, its top at y.
    static void addLogo(ViewController* screen, int y);
    // A full-width field, its top at y, with white text.
    static TextField* makeField(ViewController* screen, int y);
    // A full-width white-bordered button, its top at y.
    static Button* makeButton(ViewController* screen, const QString& title, int y);
};
