/*
 * Drives the app's real screens in tests: it opens a window, simulates taps and typing, and waits
 * for screens and alerts to show. Setup fills the shared storyboard and speeds up app time;
 * teardown removes the window and restores the speed. launch or showRoot must come before input,
 * since the helpers act on the current window.
 */
#include "AppHarness.h"

#include "app/ChooseRoleViewController.h"
#include "app/LogInViewController.h"
#include "app/SegueTable.h"
#include "app/SignUpViewController.h"
#include "kit/AlertView.h"
#include "kit/NavigationController.h"
#include "kit/Screenshot.h"
#include "kit/Storyboard.h"
#include "kit/TextField.h"
#include "kit/Timing.h"
#include "kit/Window.h"
#include "parent/ParentHomeViewController.h"
#include "student/StudentHomeViewController.h"
#include "teacher/TeacherHomeViewController.h"

#include <QApplication>
#include <QTest>

AppHarness::AppHarness()
{
    // Transitions and alerts animate in app time; tests need not wait them out.
    Timing::setSpeed(1000.0);
    // The storyboard is shared by the whole process, so entries from an earlier test are cleared
    // before the screens are registered again.
    Storyboard::main().clear();
    SegueTable::registerAll(Storyboard::main());
}

AppHarness::~AppHarness()
{
    // The window goes before events are processed, so that work queued by its destruction also
    // runs here and not in the next test.
    delete mainWindow;
    // Work queued by the screens (deferred deletes, completions) ends with this test.
    QApplication::processEvents();
    Timing::setSpeed(1.0);
}

LogInViewController* AppHarness::launch()
{
    auto* logIn = new LogInViewController();
    showRoot(logIn);
    // Null tells the test that the window did not get exposed in time.
    if (!QTest::qWaitForWindowExposed(mainWindow)) {
        return nullptr;
    }
    return logIn;
}

void AppHarness::showRoot(ViewController* screen)
{
    // A second launch in one test is the app started again: the old window goes.
    delete mainWindow;
    mainWindow = new Window();
    mainWindow->setRootViewController(new NavigationController(screen));
    mainWindow->makeKeyAndVisible();
    screen->loadViewIfNeeded();
}

Window* AppHarness::window() const
{
    return mainWindow;
}

ViewController* AppHarness::visibleScreen() const
{
    if (!mainWindow) {
        return nullptr;
    }
    auto* screen = mainWindow->visibleViewController();
    // A screen still moving in or out does not count, so tests do not tap on it in mid-transition.
    if (!screen || screen->appearance() != ViewController::Appearance::Appeared) {
        return nullptr;
    }
    return screen;
}

QString AppHarness::visibleScreenName() const
{
    auto* screen = visibleScreen();
    if (!screen) {
        return {};
    }
    // Known screens get short names that do not depend on their class names; others fall back to
    // the Qt class name at the end.
    if (dynamic_cast<LogInViewController*>(screen)) {
        return "LogIn";
    }
    if (dynamic_cast<SignUpViewController*>(screen)) {
        return "SignUp";
    }
    if (dynamic_cast<ChooseRoleViewController*>(screen)) {
        return "ChooseRole";
    }
    if (dynamic_cast<TeacherHomeViewController*>(screen)) {
        return "TeacherHome";
    }
    if (dynamic_cast<StudentHomeViewController*>(screen)) {
        return "StudentHome";
    }
    if (dynamic_cast<ParentHomeViewController*>(screen)) {
        return "ParentHome";
    }
    return screen->metaObject()->className();
}

bool AppHarness::waitForScreen(const QString& name, int timeoutMs) const
{
    // While a transition runs the name is empty, so this keeps waiting until the new screen has
    // fully appeared.
    return waitUntil([&] { return visibleScreenName() == name; }, timeoutMs);
}

AlertView* AppHarness::waitForAlert(int timeoutMs)
{
    // The result of the wait is not needed: after a timeout the next line returns null.
    waitUntil([] { return AlertView::visibleAlert() != nullptr; }, timeoutMs);
    return AlertView::visibleAlert();
}

void AppHarness::settle(int ms)
{
    // Keeps handling events while it waits, so timers and animations go on.
    QTest::qWait(ms);
}

void AppHarness::tap(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void AppHarness::typeInto(TextField* field, const QString& text)
{
    // The tap gives the field focus before the text arrives.
    tap(field);
    // Key events carry ASCII only; other letters arrive as an input method commits them.
    bool ascii = true;
    for (const auto letter : text) {
        // One letter outside ASCII is enough: "Zoë" is inserted as a whole, while "Zoe" and an
        // empty text go through key clicks.
        ascii = ascii && letter.unicode() < 128;
    }
    if (ascii) {
        QTest::keyClicks(field, text);
    } else {
        field->insert(text);
    }
    // A tap on the screen's top-left corner: background, away from every control.
    QTest::mouseClick(field->parentWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

void AppHarness::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) const
{
    // Keys go to the focused widget as for a real user, or to the window when nothing has focus.
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused != nullptr ? focused : mainWindow.data(), key, modifiers);
}

void AppHarness::typeKeys(const QString& text) const
{
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClicks(focused != nullptr ? focused : mainWindow.data(), text);
}

bool AppHarness::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // Events are handled between checks, so the condition can become true through the app's own
    // work; false means the time ran out.
    return QTest::qWaitFor(condition, timeoutMs);
}

void AppHarness::screenshot(const QString& name) const
{
    Screenshot::save(mainWindow, name);
}
