#pragma once

#include <QPointer>
#include <QString>
#include <Qt>
#include <functional>

class AlertView;
class LogInViewController;
class QWidget;
class TextField;
class ViewController;
class Window;

// The app's window with its transitions registered, as the app shows it at start-up,
// with the toolkit's timing sped up. Helpers wait for what the user would see.
class AppHarness
{
public:
    AppHarness();
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    // Opens the window on the log-in screen, as start-up does.
    LogInViewController* launch();
    // Opens the window on screen, inside a navigation stack, and returns at once: the
    // screen has loaded, and no store call it made has completed yet.
    void showRoot(ViewController* screen);
    Window* window() const;

    // The screen the user sees, settled (its appearance calls done), or nullptr.
    ViewController* visibleScreen() const;
    // A short name of the visible screen: the class for real screens ("LogIn",
    // "ChooseRole", "TeacherHome", "ParentHome", "SignUp"), the purpose for placeholders.
    QString visibleScreenName() const;
    // Waits until the visible screen has that name; true when it came.
    bool waitForScreen(const QString& name, int timeoutMs = 10000) const;
    template <typename Screen> Screen* screenAs() const
    {
        return dynamic_cast<Screen*>(visibleScreen());
    }
    // The alert on top, after waiting up to timeoutMs for one; nullptr if none came.
    static AlertView* waitForAlert(int timeoutMs = 10000);
    // Lets queued work and a round trip or two happen, for checks that nothing changes.
    static void settle(int ms = 300);

    // Taps a control the way a finger would (press and release inside it).
    static void tap(QWidget* widget);
    // Taps the field, types text and leaves the field by a tap on the background.
    static void typeInto(TextField* field, const QString& text);
    // Keys as the keyboard sends them: to the widget with the focus (or the window).
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
    void typeKeys(const QString& text) const;
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

    // Renders the window to docs/screens/<name>.png when screenshots are on.
    void screenshot(const QString& name) const;

private:
    QPointer<Window> mainWindow;
};
