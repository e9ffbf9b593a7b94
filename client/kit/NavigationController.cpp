/*
 * Keeps a stack of screens, shows the last one below the bar and passes its own appearance changes
 * on to that screen. Pushes and pops first finish any pending transition, then change the stack.
 * While the controller is on screen, switchTop runs the appearance calls and the slide, and hands
 * the ending to finishing. Off screen only the stack and the bar change, and the top screen
 * appears later through beginAppearanceTransition. The bar's content is worked out afresh from the
 * stack in showBarFor.
 */
#include "kit/NavigationController.h"

#include "kit/Animation.h"
#include "kit/NavigationBar.h"
#include "kit/NavigationItem.h"
#include "kit/Timing.h"

#include <QResizeEvent>

NavigationController::NavigationController(ViewController* rootViewController, QWidget* parent)
    : ViewController(parent), bar(new NavigationBar(this))
{
    // The bar only reports the press; the stack changes here, and the bar is then refilled through
    // showBarFor.
    connect(bar, &NavigationBar::backPressed, this, [this] { popViewControllerAnimated(true); });
    if (rootViewController != nullptr) {
        adopt(rootViewController);
        stack.append(rootViewController);
        showBarFor(rootViewController);
    }
}

// Makes the screen a hidden child and keeps the bar in step with its titles and items. The check
// against the top screen runs at each signal, so a change on a covered screen leaves the bar
// alone.
void NavigationController::adopt(ViewController* screen)
{
    screen->setParent(this);
    screen->hide();
    const auto refresh = [this, screen] {
        if (topViewController() == screen) {
            showBarFor(screen);
        }
    };
    connect(screen, &ViewController::titleChanged, this, refresh);
    connect(screen->navigationItem(), &NavigationItem::changed, this, refresh);
}

bool NavigationController::isLive() const
{
    // Decides whether a push or pop runs appearance calls at once or leaves them until the
    // controller itself appears.
    return appearance() == Appearance::Appearing || appearance() == Appearance::Appeared;
}

QList<ViewController*> NavigationController::viewControllers() const
{
    QList<ViewController*> screens;
    // Entries are weak pointers, so screens destroyed elsewhere are skipped. Indexes used by the
    // other methods refer to this filtered list, not to stack.
    for (const QPointer<ViewController>& screen : stack) {
        if (screen) {
            screens.append(screen.data());
        }
    }
    return screens;
}

ViewController* NavigationController::topViewController() const
{
    const QList<ViewController*> screens = viewControllers();
    return screens.isEmpty() ? nullptr : screens.last();
}

void NavigationController::pushViewController(ViewController* screen, bool animated)
{
    if (screen == nullptr || viewControllers().contains(screen)) {
        return;
    }
    // A transition still pending is settled before the stack changes, so two never overlap.
    finishing.finishPending();
    ViewController* from = topViewController();
    adopt(screen);
    stack.append(screen);
    if (!isLive()) {
        // Off screen: the new top appears when the stack does.
        if (from != nullptr) {
            from->hide();
        }
        showBarFor(screen);
        return;
    }
    switchTop(from, screen, animated, {}, true);
}

ViewController* NavigationController::popViewControllerAnimated(bool animated)
{
    const QList<ViewController*> screens = viewControllers();
    // The root screen is never popped.
    if (screens.size() < 2) {
        return nullptr;
    }
    const QList<ViewController*> popped =
        popToViewController(screens.at(screens.size() - 2), animated);
    // The last removed screen is the one that was on top. It is due for deletion, so callers
    // should not keep the pointer.
    return popped.isEmpty() ? nullptr : popped.last();
}

QList<ViewController*> NavigationController::popToViewController(ViewController* screen,
                                                                 bool animated)
{
    finishing.finishPending();
    QList<ViewController*> screens = viewControllers();
    const qsizetype index = screens.indexOf(screen);
    // An unknown screen, or one already on top, removes nothing.
    if (index < 0 || index == screens.size() - 1) {
        return {};
    }
    // With A, B, C, D on the stack and B as the goal, index is 1: C and D are removed, A and B
    // stay, and D is the screen that leaves.
    const QList<ViewController*> removed = screens.mid(index + 1);
    ViewController* from = screens.last();
    stack.clear();
    for (ViewController* kept : screens.mid(0, index + 1)) {
        stack.append(kept);
    }
    // Nothing is visible, so there is no disappearance to wait for. deleteLater keeps the returned
    // pointers valid until control is back in the event loop.
    if (!isLive()) {
        for (ViewController* gone : removed) {
            gone->hide();
            gone->deleteLater();
        }
        showBarFor(screen);
        return removed;
    }
    switchTop(from, screen, animated, removed, false);
    return removed;
}

QList<ViewController*> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    const QList<ViewController*> screens = viewControllers();
    return screens.isEmpty() ? QList<ViewController*>{}
                             : popToViewController(screens.first(), animated);
}

void NavigationController::switchTop(ViewController* from, ViewController* to, bool animated,
                                     const QList<ViewController*>& removed, bool forward)
{
    // The view is loaded before the old screen starts to disappear, so loading never falls in the
    // middle of the transition.
    to->loadViewIfNeeded();
    if (from != nullptr) {
        from->beginAppearanceTransition(false, animated);
    }
    to->beginAppearanceTransition(true, animated);
    showBarFor(to);
    const QRect target = contentRect();
    to->setGeometry(target);
    to->show();
    if (animated && from != nullptr) {
        // Pushing slides the new screen in from the right; popping slides the old one out.
        if (forward) {
            to->raise();
            // right() is one less than left plus width, so the added 1 starts the screen just
            // outside: at width 375, x is 375.
            to->move(target.right() + 1, target.top());
            Animation::animateGeometry(to, target, transitionSeconds);
        } else {
            // The new top already sits in its final place; the old one must be above it to be seen
            // sliding away.
            from->raise();
            Animation::animateGeometry(from, target.translated(target.width(), 0),
                                       transitionSeconds);
        }
    } else {
        to->raise();
    }
    // Raising a screen puts it over the bar, so the bar goes back on top last.
    bar->raise();

    finishing.schedule(from, to, removed, animated ? transitionSeconds : 0);
}

void NavigationController::loadView()
{
    if (ViewController* top = topViewController()) {
        top->loadViewIfNeeded();
    }
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    (void)animated;
    barHidden = hidden;
    bar->setVisible(!hidden);
    if (ViewController* top = topViewController()) {
        // The area grows or shrinks by the bar's height, so the top screen is fitted again at
        // once.
        top->setGeometry(contentRect());
    }
}

void NavigationController::beginAppearanceTransition(bool appearing, bool animated)
{
    const Appearance before = appearance();
    ViewController::beginAppearanceTransition(appearing, animated);
    // If the base class did not change state, the call is not passed on, and the top screen gets
    // no repeated appearance call.
    if (appearance() == before) {
        return;
    }
    finishing.finishPending();
    ViewController* top = topViewController();
    if (top == nullptr) {
        return;
    }
    if (appearing) {
        // Size, visibility and bar are set before the top screen is told that it is appearing.
        top->setGeometry(contentRect());
        top->show();
        showBarFor(top);
    }
    top->beginAppearanceTransition(appearing, animated);
}

void NavigationController::endAppearanceTransition()
{
    ViewController::endAppearanceTransition();
    if (ViewController* top = topViewController()) {
        top->endAppearanceTransition();
    }
}

void NavigationController::showBarFor(ViewController* screen)
{
    const QList<ViewController*> screens = viewControllers();
    const qsizetype index = screens.indexOf(screen);
    QString backTitle;
    // The root has index 0 and an unlisted screen -1; both keep an empty back title, which means
    // no back button.
    if (index > 0) {
        ViewController* previous = screens.at(index - 1);
        backTitle = previous->navigationItem()->backButtonTitle();
        if (backTitle.isEmpty()) {
            const QString previousTitle = previous->title();
            // Twelve characters still fit: "Assignments" (11) is used as it is, while
            // "Notifications" (13) becomes "Back".
            backTitle = previousTitle.isEmpty() || previousTitle.size() > 12
                            ? QStringLiteral("Back")
                            : previousTitle;
        }
    }
    NavigationItem* shownItem = screen->navigationItem();
    const QString title = shownItem->title().isEmpty() ? screen->title() : shownItem->title();
    bar->showItem(shownItem, title, backTitle);
}

QRect NavigationController::contentRect() const
{
    const int top = barHidden ? 0 : NavigationBar::barHeight;
    // A height of 667 leaves 623 below a visible bar; a controller lower than the bar gives 0, not
    // a negative height.
    return {0, top, width(), std::max(0, height() - top)};
}

void NavigationController::resizeEvent(QResizeEvent* event)
{
    ViewController::resizeEvent(event);
    // The bar is sized even while hidden, so it fits when shown again.
    bar->setGeometry(0, 0, width(), NavigationBar::barHeight);
    if (ViewController* top = topViewController()) {
        top->setGeometry(contentRect());
    }
}

void NavigationController::keepBarOnTop()
{
    bar->raise();
}
