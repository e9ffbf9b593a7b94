/*
 * Keeps a stack of full-window screens, root first and topmost last, and moves between them.
 * Setting the root, presenting and dismissing each complete pending work, rewrite the stack, then
 * go through one shared transition that sends the will-calls, places and animates the screens, and
 * schedules the finish. Overlays and an optional bottom strip are direct children too and are
 * raised again after each change. Tab and Return that reach the window are handed to the screen in
 * front.
 */
#include "kit/Window.h"

#include "kit/Accessibility.h"
#include "kit/Animation.h"
#include "kit/Fonts.h"
#include "kit/Timing.h"
#include "kit/ViewController.h"

#include <QKeyEvent>
#include <QResizeEvent>

namespace {
QList<Window*> windows; // alive, oldest first
// Dynamic property that marks a direct child as an overlay, so raising and resizing can find it
// without a separate list.
const char* const overlayProperty = "quilloraOverlay";
} // namespace

Window::Window(QWidget* parent) : QWidget(parent)
{
    Fonts::registerBundled();
    Accessibility::install();
    resize(screenWidth, screenHeight);
    setMinimumSize(minimumWidth, minimumHeight);
    setWindowTitle(QStringLiteral("Quillora"));
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, Qt::black);
    setPalette(colors);
    windows.append(this);
}

Window::~Window()
{
    windows.removeAll(this);
}

Window* Window::current()
{
    return windows.isEmpty() ? nullptr : windows.last();
}

QRect Window::overlayBounds()
{
    const Window* window = current();
    // Callers may ask before a window exists, so there is a fallback rectangle.
    return window != nullptr ? window->rect() : screenBounds();
}

QList<ViewController*> Window::presentedViewControllers() const
{
    QList<ViewController*> screens;
    for (const QPointer<ViewController>& screen : layers) {
        // The entries are guarded pointers, so a screen destroyed elsewhere reads as null and is
        // skipped; root and top are taken from this filtered list.
        if (screen) {
            screens.append(screen.data());
        }
    }
    return screens;
}

ViewController* Window::rootViewController() const
{
    const QList<ViewController*> screens = presentedViewControllers();
    return screens.isEmpty() ? nullptr : screens.first();
}

ViewController* Window::topViewController() const
{
    const QList<ViewController*> screens = presentedViewControllers();
    return screens.isEmpty() ? nullptr : screens.last();
}

// Starts at the top presentation and descends one level of direct child screens at a time, until a
// screen has no child that is showing.
ViewController* Window::visibleViewController() const
{
    ViewController* screen = topViewController();
    // A stack shows its top screen; stacks may hold stacks.
    while (screen != nullptr) {
        const QList<ViewController*> inner =
            screen->findChildren<ViewController*>(QString(), Qt::FindDirectChildrenOnly);
        ViewController* shown = nullptr;
        for (ViewController* child : inner) {
            // A child that is Disappearing doesn't count, so halfway through a change the incoming
            // screen is already the visible one.
            if (child->appearance() == ViewController::Appearance::Appeared ||
                child->appearance() == ViewController::Appearance::Appearing) {
                shown = child;
            }
        }
        if (shown == nullptr) {
            return screen;
        }
        screen = shown;
    }
    return nullptr;
}

void Window::setRootViewController(ViewController* screen)
{
    // Ends the previous transition before the stack is read, so from and removed describe a
    // settled state.
    finishing.finishPending();
    ViewController* from = topViewController();
    const QList<ViewController*> removed = presentedViewControllers();
    layers.clear();
    layers.append(screen);
    screen->setParent(this);
    transition(from, screen, Motion::None, removed);
}

void Window::presentViewController(ViewController* screen, bool animated)
{
    // A screen can be in the stack only once; presenting it again changes nothing.
    if (screen == nullptr || presentedViewControllers().contains(screen)) {
        return;
    }
    finishing.finishPending();
    ViewController* from = topViewController();
    layers.append(screen);
    screen->setParent(this);
    transition(from, screen, animated ? Motion::Up : Motion::None, {});
}

void Window::dismissViewController(ViewController* screen, bool animated)
{
    finishing.finishPending();
    const QList<ViewController*> screens = presentedViewControllers();
    const qsizetype index = screens.indexOf(screen);
    // Covers both the root (0) and a screen that isn't presented (-1).
    if (index <= 0) {
        return; // the root is replaced, never dismissed
    }
    // Dismissing B from A, B, C gives index 1: B and C are removed, A is kept, and the transition
    // runs straight from C to A.
    const QList<ViewController*> removed = screens.mid(index);
    layers.clear();
    for (ViewController* kept : screens.mid(0, index)) {
        layers.append(kept);
    }
    transition(screens.last(), screens.at(index - 1), animated ? Motion::Down : Motion::None,
               removed);
}

void Window::transition(ViewController* from, ViewController* to, Motion motion,
                        const QList<ViewController*>& removed)
{
    const bool animated = motion != Motion::None;
    // Loading comes first, so viewDidLoad of the new screen runs before viewWillDisappear of the
    // old one.
    to->loadViewIfNeeded();
    if (from != nullptr) {
        from->beginAppearanceTransition(false, animated);
    }
    to->beginAppearanceTransition(true, animated);
    const QRect area = screenRect();
    to->setGeometry(area);
    to->show();
    if (motion == Motion::Up) {
        to->raise();
        // Starts one window height down, just out of sight, and slides up to the area set above.
        to->move(0, height());
        Animation::animateGeometry(to, area, presentSeconds);
    } else if (motion == Motion::Down && from != nullptr) {
        // The leaving screen has to lie on top, or its slide down would be hidden behind the
        // screen it uncovers.
        from->raise();
        Animation::animateGeometry(from, area.translated(0, height()), presentSeconds);
    } else {
        to->raise();
    }
    // The raise calls above put a screen over the overlays and the strip, so these go back on top
    // last.
    raiseOverlays();

    finishing.schedule(from, to, removed, animated ? presentSeconds : 0);
}

void Window::addOverlay(QWidget* overlay)
{
    overlay->setParent(this);
    overlay->setProperty(overlayProperty, true);
    overlay->setGeometry(rect());
    overlay->show();
    overlay->raise();
}

void Window::raiseOverlays()
{
    if (strip) {
        strip->raise();
    }
    // The list is a copy in child order, so raising one by one keeps the overlays' stacking among
    // themselves.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->property(overlayProperty).toBool()) {
            child->raise();
        }
    }
}

void Window::setStatusStrip(QWidget* newStrip)
{
    // Without this check, passing the current strip again would delete it and then use it. The
    // window owns the strip and deletes the old one when it is replaced.
    if (strip == newStrip) {
        return;
    }
    delete strip;
    strip = newStrip;
    if (strip) {
        strip->setParent(this);
        strip->show();
    }
    layOut();
    raiseOverlays();
}

QRect Window::screenRect() const
{
    QRect area = rect();
    if (strip) {
        // QRect's bottom is top + height - 1. With a window 800 high and a strip hint of 30,
        // bottom goes from 799 to 769, which leaves 770 rows for screens.
        area.setBottom(area.bottom() - strip->sizeHint().height());
    }
    return area;
}

void Window::layOut()
{
    const QRect area = screenRect();
    for (ViewController* screen : presentedViewControllers()) {
        screen->setGeometry(area);
    }
    if (strip) {
        // Takes the rows left over: in a window 800 high with a 770 high area, y is 770 and the
        // height 30.
        strip->setGeometry(0, area.bottom() + 1, width(), height() - area.height());
    }
    // Alerts and pickers cover the whole window, whatever its size.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->property(overlayProperty).toBool()) {
            child->setGeometry(rect());
        }
    }
}

void Window::makeKeyAndVisible()
{
    show();
    activateWindow();
}

bool Window::focusNextPrevChild(bool next)
{
    if (ViewController* screen = visibleViewController()) {
        // The screen's own walk wraps around within its stops; Qt's tab chain is used only when no
        // screen is showing.
        return screen->moveKeyboardFocus(next);
    }
    return QWidget::focusNextPrevChild(next);
}

void Window::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    ViewController* screen = visibleViewController();
    // The click reports false when there is no default button or it can't be tapped; the key then
    // gets the default handling.
    if (isReturn && screen != nullptr && screen->clickDefaultButton()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Window::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}
