#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class ImageView;
class Label;

// The overlay a screen puts over itself while the store work that ends its job runs: the
// screen dimmed, a white panel with one line of text ("Deleting..."), then a check mark
// that grows into view, stays, and the overlay leaves before the caller's continuation
// runs (which in every use goes back in the navigation stack).
//
// Use: new LoadingView(text, hasNavBar, screen->view()); startLoading(); issue the store
// call; in its completion displayDoneAndPopToViewController(continuation). Once removed the
// overlay deletes itself, so keep it in a QPointer if it is kept at all.
class LoadingView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 250;
    static constexpr int panelHeight = 150;
    static constexpr int navBarHeight = 44;
    static constexpr int doneMarkSize = 75;
    static constexpr double loadingPointSize = 24;
    static constexpr double growSeconds = 0.5;
    static constexpr double holdSeconds = 2.0;

    // Sized to the screen and dimmed at once; shown in parent when one is given.
    LoadingView(const QString& loadingText, bool hasNavBar, QWidget* parent = nullptr);

    // Builds the panel and the loading line.
    void startLoading();
    // Replaces the line by the growing done mark; 2.0 s after the growth the overlay
    // leaves its container and then continuation runs, once. Later calls are ignored.
    void displayDoneAndPopToViewController(std::function<void()> continuation);
    // Leaves the container, runs continuation, then deletes the overlay.
    void disappearAndPerform(std::function<void()> continuation);

    QString loadingText() const { return text; }
    bool hasNavBar() const { return navBar; }
    QWidget* popUp() const { return panel; }
    // The loading line, placed in the panel's coordinates (see loadingLabelFrame); nullptr
    // before startLoading and once the done mark replaced it.
    Label* loadingLabel() const { return label; }
    // The loading line's frame relative to the panel.
    QRect loadingLabelFrame() const;
    ImageView* doneImageView() const { return doneMark; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect panelFrame() const;
    QPoint panelOrigin(const QWidget* view) const;
    void centerViewHorizontallyInAlert(QWidget* view);
    void centerVerticallyInAlert(QWidget* view);

    QString text;
    bool navBar;
    QWidget* panel = nullptr;
    Label* label = nullptr;
    ImageView* doneMark = nullptr;
    bool doneStarted = false;
};
