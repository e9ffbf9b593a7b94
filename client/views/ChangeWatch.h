#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QTimer;
class ViewController;

// Tells a screen to load again when the store tells of a change of a kind it shows, or asks
// for everything shown to be reloaded: once for a burst of changes, within a second, and
// while the screen is not the one in front (under another, or leaving) only when it is again,
// so that what another screen is editing never shows through it.
class ChangeWatch : public QObject
{
    Q_OBJECT
public:
    // The wait for more changes of a burst before the one reload.
    static constexpr int burstMilliseconds = 250;

    ChangeWatch(ViewController* screen, QStringList kinds, std::function<void()> reload);

    // A load has started that will show what the store holds now.
    void loadStarted();

private:
    void changeTold(const QString& kind);
    void reloadWhenSeen();

    QPointer<ViewController> screen;
    QStringList kinds;
    std::function<void()> reload;
    QTimer* burst;
    bool stale = false; // a change came while the screen was out of sight
};
