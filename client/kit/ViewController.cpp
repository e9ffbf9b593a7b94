#include "kit/ViewController.h"

#include "kit/Button.h"
#include "kit/NavigationBar.h"
#include "kit/NavigationController.h"
#include "kit/NavigationItem.h"
#include "kit/Storyboard.h"
#include "kit/TextField.h"
#include "kit/Window.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <algorithm>

namespace {
// The screen a widget belongs to: its nearest enclosing ViewController.
const ViewController* owningScreen(const QWidget* widget)
{
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (const auto* screen = qobject_cast<const ViewController*>(up)) {
            return screen;
        }
    }
    return nullptr;
}

bool isTextEntry(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr;
}

// A part of an input made of parts (the line inside a date editor): the input is the
// stop, and walks its own parts.
bool isPartOfInput(const QWidget* widget, const QWidget* screen)
{
    for (const QWidget* up = widget->parentWidget(); up != nullptr && up != screen;
         up = up->parentWidget()) {
        if (isTextEntry(up) || qobject_cast<const QAbstractSpinBox*>(up) != nullptr) {
            return true;
        }
    }
    return false;
}

// Scrolls every scroll area around widget so that it shows.
void bringIntoView(QWidget* widget)
{
    for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(widget);
        }
    }
}
} // namespace

ViewController::ViewController(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, Qt::white);
    setPalette(colors);
}

ViewController::~ViewController()
{
    // The subclass (often the fields' delegate) is gone already; focus changes during
    // the widget teardown must not call back into it.
    for (TextField* field : findChildren<TextField*>()) {
        field->setDelegate(nullptr);
    }
}

void ViewController::performSegue(const QString& identifier, QObject* sender)
{
    Storyboard::main().perform(identifier, this, sender);
}

QWidget* ViewController::view()
{
    loadViewIfNeeded();
    return this;
}

void ViewController::loadViewIfNeeded()
{
    if (loaded) {
        return;
    }
    loaded = true;
    loadView();
    viewDidLoad();
}

void ViewController::setTitle(const QString& title)
{
    titleText = title;
    emit titleChanged(title);
}

NavigationItem* ViewController::navigationItem()
{
    if (item == nullptr) {
        item = new NavigationItem(this);
    }
    return item;
}

NavigationController* ViewController::navigationController() const
{
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* stack = qobject_cast<NavigationController*>(up)) {
            return stack;
        }
    }
    return nullptr;
}

Window* ViewController::hostWindow() const
{
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* window = qobject_cast<Window*>(up)) {
            return window;
        }
    }
    return nullptr;
}

void ViewController::presentViewController(ViewController* screen, bool animated)
{
    Window* window = hostWindow() != nullptr ? hostWindow() : Window::current();
    if (window == nullptr) {
        qWarning("ViewController: no window to present in");
        delete screen;
        return;
    }
    window->presentViewController(screen, animated);
}

void ViewController::dismissViewController(bool animated)
{
    Window* window = hostWindow();
    if (window == nullptr) {
        return;
    }
    // The presentation is the ancestor (or this screen) that the window holds directly.
    QWidget* presentation = this;
    while (presentation->parentWidget() != nullptr && presentation->parentWidget() != window) {
        presentation = presentation->parentWidget();
    }
    if (auto* screen = qobject_cast<ViewController*>(presentation)) {
        window->dismissViewController(screen, animated);
    }
}

void ViewController::setBackgroundTapHandler(std::function<void()> handler)
{
    backgroundTap = std::move(handler);
}

void ViewController::endEditing()
{
    for (TextField* field : findChildren<TextField*>()) {
        field->resignFirstResponder();
    }
    // The keys still reach the screen: Tab starts again, Return still submits.
    if (isVisible() && QApplication::focusWidget() == nullptr) {
        setFocus(Qt::OtherFocusReason);
    }
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    if (!appearing) {
        releaseFocus();
    }
    if (appearing) {
        if (state == Appearance::Appearing || state == Appearance::Appeared) {
            return;
        }
        if (state == Appearance::Disappearing) {
            endAppearanceTransition(); // keep every will/did pair complete
        }
        loadViewIfNeeded();
        state = Appearance::Appearing;
        transitionAnimated = animated;
        viewWillAppear(animated);
        return;
    }
    if (state == Appearance::Disappearing || state == Appearance::Disappeared) {
        return;
    }
    if (state == Appearance::Appearing) {
        endAppearanceTransition();
    }
    state = Appearance::Disappearing;
    transitionAnimated = animated;
    setInputHeldBack(true);
    viewWillDisappear(animated);
}

void ViewController::setInputHeldBack(bool heldBack)
{
    if (heldBack == inputHeldBack) {
        return;
    }
    inputHeldBack = heldBack;
    if (heldBack) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool ViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (inputHeldBack) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && (widget == this || isAncestorOf(widget))) {
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ViewController::endAppearanceTransition()
{
    if (state == Appearance::Appearing) {
        state = Appearance::Appeared;
        viewDidAppear(transitionAnimated);
        // viewDidAppear may have sent the user on already.
        if (state == Appearance::Appeared) {
            offerFirstField();
            emit appeared();
        }
    } else if (state == Appearance::Disappearing) {
        state = Appearance::Disappeared;
        setInputHeldBack(false);
        viewDidDisappear(transitionAnimated);
    }
}

void ViewController::mousePressEvent(QMouseEvent* event)
{
    // Only presses that no control took reach the screen itself: the background.
    if (backgroundTap) {
        backgroundTap();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ViewController::setDefaultButton(Button* button)
{
    returnButton = button;
}

Button* ViewController::defaultButton() const
{
    return returnButton;
}

void ViewController::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && clickDefaultButton()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ViewController::clickDefaultButton()
{
    if (!returnButton || !returnButton->isVisible() || !returnButton->isEnabled() ||
        !canBeTapped(returnButton)) {
        return false;
    }
    returnButton->click();
    return true;
}

bool ViewController::focusNextPrevChild(bool next)
{
    if (!isVisible()) {
        // Qt asks a screen that is being hidden to pass its focus on; a hidden screen
        // passes it nowhere (the screen that appears offers its own first field).
        releaseFocus();
        return true;
    }
    // From a stack's bar, Tab goes on through the screen the stack shows.
    if (Window* window = hostWindow()) {
        ViewController* shown = window->visibleViewController();
        if (shown != nullptr && shown != this && isAncestorOf(shown)) {
            return shown->moveKeyboardFocus(next);
        }
    }
    return moveKeyboardFocus(next);
}

bool ViewController::moveKeyboardFocus(bool forward)
{
    const QList<QWidget*> stops = keyboardStops();
    if (stops.isEmpty()) {
        return true; // the focus stays on this screen rather than leave for a hidden one
    }
    const QWidget* focused = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype index = 0; index < stops.size() && focused != nullptr; ++index) {
        if (stops.at(index) == focused || stops.at(index)->isAncestorOf(focused)) {
            at = index;
            break;
        }
    }
    const qsizetype count = stops.size();
    qsizetype target = 0;
    if (at < 0) {
        target = forward ? 0 : count - 1;
    } else {
        target = (at + (forward ? 1 : count - 1)) % count;
    }
    QWidget* widget = stops.at(target);
    bringIntoView(widget);
    widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QList<QWidget*> ViewController::keyboardStops() const
{
    QList<QWidget*> stops;
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (owningScreen(widget) == this && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
            !isPartOfInput(widget, this) && canBeTapped(widget)) {
            stops.append(widget);
        }
    }
    // The bar of the stack this screen tops: its back, left and right buttons come first,
    // as they sit above the screen.
    NavigationController* stack = navigationController();
    if (stack != nullptr && stack->topViewController() == this && !stack->isNavigationBarHidden()) {
        NavigationBar* bar = stack->navigationBar();
        for (QWidget* button : {bar->backButton(), bar->leftButton(), bar->rightButton()}) {
            if (button != nullptr && button->isVisible() && button->isEnabled() &&
                (button->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !stops.contains(button)) {
                stops.append(button);
            }
        }
    }
    const auto place = [](const QWidget* widget) {
        return widget->mapTo(widget->window(), QPoint());
    };
    std::stable_sort(stops.begin(), stops.end(), [&place](const QWidget* a, const QWidget* b) {
        const QPoint first = place(a);
        const QPoint second = place(b);
        return first.y() != second.y() ? first.y() < second.y() : first.x() < second.x();
    });
    return stops;
}

bool ViewController::canBeTapped(QWidget* widget) const
{
    // Whatever a finger would hit at the widget's centre: a dimming layer or a pop-up
    // over it hides it from the keyboard too. A widget scrolled out of its area, where
    // the hit is the area or nothing, still counts.
    QWidget* top = widget->window();
    QWidget* hit = top->childAt(widget->mapTo(top, widget->rect().center()));
    return hit == nullptr || hit == widget || widget->isAncestorOf(hit) ||
           hit->isAncestorOf(widget);
}

void ViewController::offerFirstField()
{
    QWidget* focused = QApplication::focusWidget();
    if (!isVisible() || (focused != nullptr && (focused == this || isAncestorOf(focused)))) {
        return; // the screen placed its focus itself, or holds a screen that did
    }
    for (QWidget* widget : keyboardStops()) {
        if (!isTextEntry(widget)) {
            continue;
        }
        if (auto* field = qobject_cast<TextField*>(widget)) {
            field->focusWithoutEditing();
        } else {
            widget->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    setFocus(Qt::OtherFocusReason);
}

void ViewController::releaseFocus()
{
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && (focused == this || isAncestorOf(focused))) {
        focused->clearFocus();
    }
}
