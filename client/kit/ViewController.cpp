#include "kit/ViewController.h"

#include "kit/NavigationController.h"
#include "kit/NavigationItem.h"
#include "kit/Storyboard.h"
#include "kit/TextField.h"
#include "kit/Window.h"

#include <QMouseEvent>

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
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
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
    viewWillDisappear(animated);
}

void ViewController::endAppearanceTransition()
{
    if (state == Appearance::Appearing) {
        state = Appearance::Appeared;
        viewDidAppear(transitionAnimated);
    } else if (state == Appearance::Disappearing) {
        state = Appearance::Disappeared;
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
