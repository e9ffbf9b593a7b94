#pragma once

#include "kit/ScreenTransition.h"
#include "kit/ViewController.h"

#include <QList>
#include <QPointer>
#include <functional>

class NavigationBar;

// A stack of screens under a navigation bar. The top screen fills the area below the
// bar; the bar shows its NavigationItem and a back button that pops it. Screens popped
// off the stack are deleted after they have disappeared.
class NavigationController : public ViewController
{
    Q_OBJECT

public:
    // App time a push or pop takes when animated.
    static constexpr double transitionSeconds = 0.3;

    explicit NavigationController(ViewController* rootViewController, QWidget* parent = nullptr);

    void pushViewController(ViewController* screen, bool animated);
    ViewController* popViewControllerAnimated(bool animated);
    QList<ViewController*> popToViewController(ViewController* screen, bool animated);
    QList<ViewController*> popToRootViewControllerAnimated(bool animated);

    QList<ViewController*> viewControllers() const;
    ViewController* topViewController() const;
    NavigationBar* navigationBar() const { return bar; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool isNavigationBarHidden() const { return barHidden; }

    void beginAppearanceTransition(bool appearing, bool animated) override;
    void endAppearanceTransition() override;
    // Loading a stack loads its top screen, so it loads before anything disappears.
    void loadView() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void adopt(ViewController* screen);
    bool isLive() const;
    void switchTop(ViewController* from, ViewController* to, bool animated,
                   const QList<ViewController*>& removed, bool forward);
    void showBarFor(ViewController* screen);
    void keepBarOnTop();
    QRect contentRect() const;

    NavigationBar* bar;
    QList<QPointer<ViewController>> stack;
    bool barHidden = false;
    ScreenTransition finishing{this, [this] { keepBarOnTop(); }};
};
