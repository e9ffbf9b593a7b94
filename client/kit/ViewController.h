#pragma once

#include <QString>
#include <QWidget>
#include <functional>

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

    // Containers drive the appearance calls through these two; they keep the calls
    // paired and in order.
    virtual void beginAppearanceTransition(bool appearing, bool animated);
    virtual void endAppearanceTransition();

signals:
    void titleChanged(const QString& title);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString titleText;
    NavigationItem* item = nullptr;
    std::function<void()> backgroundTap;
    bool loaded = false;
    bool transitionAnimated = false;
    Appearance state = Appearance::Disappeared;
};
