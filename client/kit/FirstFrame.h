#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Runs work once, just after the first paint of a widget since the call: for what must not
// delay the window's first frame (and for timing that frame).
class FirstFrame : public QObject
{
public:
    // `work` gets the window of the widget that painted. Call once the application exists.
    static void then(std::function<void(QWidget* window)> work);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FirstFrame(std::function<void(QWidget* window)> work);

    std::function<void(QWidget* window)> work;
    bool painted = false;
};
