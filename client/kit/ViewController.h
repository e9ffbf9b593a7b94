#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class Button;
class NavigationController;
class NavigationItem;
class StoryboardSegue;
class Window;

// A screen. Subclasses build their widgets in loadView() or viewDidLoad() (both run
// once, the first time the screen is about to be shown, after the segue's prepare
// step), and refresh what they show in viewWillAppear(), which runs every time the
// screen becomes visible: pushed, presented, or uncovered by a pop or a dismissal.
// Appearance calls always come in pairs: viewWillAppear, viewDidAppear ...
// viewWillDisappear, viewDidDisappear. The did-calls come after the transition, from
// the event loop, never inside the call that started it.
//
// The keyboard works as on a desktop: when a screen has appeared its first field has
// the focus (or the screen itself, so that keys reach it); Tab and Shift+Tab walk the
// screen's fields and buttons in screen order, top to bottom and left to right, skipping
// what cannot be tapped; Return clicks the default button.
class ViewController : public QWidget
{
    Q_OBJECT

public:
    enum class Appearance
    {
        Disappeared,
        Appearing,
        Appeared,
        Disappearing
    };

    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    virtual void loadView() {}
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // Runs before the destination loads, so the source can hand it what it needs.
    virtual void prepareForSegue(StoryboardSegue& segue, QObject* sender)
    {
        (void)segue;
        (void)sender;
    }

    // Looks identifier up in Storyboard::main() and performs it from this screen.
    void performSegue(const QString& identifier, QObject* sender);

    // The screen's content widget (the screen itself), loaded on first use.
    QWidget* view();
    bool isViewLoaded() const { return loaded; }
    void loadViewIfNeeded();
    Appearance appearance() const { return state; }

    QString title() const { return titleText; }
    void setTitle(const QString& title);
    NavigationItem* navigationItem();
    // The stack this screen is in, or nullptr.
    NavigationController* navigationController() const;
    // The window this screen is shown in, or nullptr.
    Window* hostWindow() const;

    // Presents screen over the whole window (it becomes the top presentation).
    void presentViewController(ViewController* screen, bool animated);
    // Dismisses the presentation this screen belongs to (and any above it).
    void dismissViewController(bool animated);

    // Routes taps on the screen's background (not on controls) to handler, e.g. the
    // screen's dismissKeyboard.
    void setBackgroundTapHandler(std::function<void()> handler);
    // Ends editing in every text field of the screen (keyboard dismissal).
    void endEditing();

    // The button that Return clicks: the one that submits the screen's form.
    void setDefaultButton(Button* button);
    Button* defaultButton() const;
    // Clicks the default button when it can be tapped; false when there is none.
    bool clickDefaultButton();
    // Moves the keyboard focus to the next (or previous) field or button of the screen,
    // wrapping around; what Tab and Shift+Tab do.
    bool moveKeyboardFocus(bool forward);

    // Containers drive the appearance calls through these two; they keep the calls
    // paired and in order.
    virtual void beginAppearanceTransition(bool appearing, bool animated);
    virtual void endAppearanceTransition();

signals:
    void titleChanged(const QString& title);
    // After viewDidAppear: the screen is the one in front.
    void appeared();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Holds back the taps and keys meant for a screen that is leaving.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The screen's own controls that Tab reaches, in screen order.
    QList<QWidget*> keyboardStops() const;
    bool canBeTapped(QWidget* widget) const;
    void offerFirstField();
    void releaseFocus();
    // A screen that is leaving takes no input: a tap meant for it while it slides away
    // would act on a screen the person has already left.
    void setInputHeldBack(bool heldBack);

    QString titleText;
    NavigationItem* item = nullptr;
    std::function<void()> backgroundTap;
    QPointer<Button> returnButton;
    bool loaded = false;
    bool transitionAnimated = false;
    bool inputHeldBack = false;
    Appearance state = Appearance::Disappeared;
};
