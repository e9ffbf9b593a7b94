#pragma once

#include "kit/ScreenTransition.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

class ViewController;

// The main window, phone-sized when it opens (375 x 667 points, a point being a pixel) and
// resized like any desktop window, down to a small phone's size; screens and overlays follow
// its size. It holds a root screen and the screens presented over it, topmost last; alerts
// and pickers sit above them all.
class Window : public QWidget
{
    Q_OBJECT

public:
    static constexpr int screenWidth = 375;
    static constexpr int screenHeight = 667;
    static constexpr double presentSeconds = 0.3;
    // The smallest a person can make it: a small phone's screen.
    static constexpr int minimumWidth = 320;
    static constexpr int minimumHeight = 480;

    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    // The most recently made window still alive, or nullptr.
    static Window* current();
    // The phone's screen bounds, the window's size when it opens: (0, 0, 375, 667).
    static QRect screenBounds() { return {0, 0, screenWidth, screenHeight}; }
    // Where a new overlay goes: the current window's area, or the phone's screen without one.
    static QRect overlayBounds();

    // Replaces everything shown with screen (the old screens disappear, then are deleted).
    void setRootViewController(ViewController* screen);
    ViewController* rootViewController() const;
    void presentViewController(ViewController* screen, bool animated);
    // Dismisses screen's presentation and every one above it (never the root).
    void dismissViewController(ViewController* screen, bool animated);
    // Root first, topmost last.
    QList<ViewController*> presentedViewControllers() const;
    ViewController* topViewController() const;
    // The screen the user sees: the topmost presentation, or its stack's top screen.
    ViewController* visibleViewController() const;

    // Puts overlay (an alert, a picker) over the whole window, above every screen;
    // overlays stay on top of screens presented later.
    void addOverlay(QWidget* overlay);
    void raiseOverlays();
    // A strip along the window's foot, under the screens rather than over them (they are
    // made shorter by its height), above whatever a screen shows and below the overlays:
    // how the app says something that holds for every screen, such as a store that cannot
    // be reached. The window owns it; nullptr takes the strip away.
    void setStatusStrip(QWidget* strip);
    QWidget* statusStrip() const { return strip; }
    // Where screens go: the window less the status strip.
    QRect screenRect() const;
    void makeKeyAndVisible();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Tab with nothing focused goes to the screen the user sees.
    bool focusNextPrevChild(bool next) override;
    // Return with nothing focused is the visible screen's.
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Motion
    {
        None,
        Up,
        Down
    };
    void transition(ViewController* from, ViewController* to, Motion motion,
                    const QList<ViewController*>& removed);
    void layOut();

    QList<QPointer<ViewController>> layers;
    QPointer<QWidget> strip;
    ScreenTransition finishing{this, [this] { raiseOverlays(); }};
};
