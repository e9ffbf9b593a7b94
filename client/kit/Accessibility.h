#pragma once

class QWidget;

// What the kit tells screen readers (and the end-to-end tests, which read the same tree):
// labels as static texts named by their text, table rows and grid items as list items
// named by the texts they show and pressed like a tap, alerts as alerts named by their title.
// Installed once, when the first Window is made.
class Accessibility
{
public:
    static void install();
    // Tells assistive technology that widget's name changed (a label's text, a row's texts).
    static void nameChanged(QWidget* widget);
};
