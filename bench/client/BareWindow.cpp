// The yardstick for the app's start: a bare Qt Widgets window of the app's size showing one
// line of text (every window of the app shows text, so loading fonts belongs to the
// yardstick), ended by the same probe at its first idle moment after its first frame.

#include "kit/FirstFrameProbe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    FirstFrameProbe::installIfAsked();
    QLabel window(QStringLiteral("Bare window"));
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(375, 667);
    window.show();
    return QApplication::exec();
}
