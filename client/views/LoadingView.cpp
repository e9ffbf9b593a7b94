#include "views/LoadingView.h"

#include "kit/Animation.h"
#include "kit/Fonts.h"
#include "kit/ImageView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "kit/Timing.h"
#include "kit/Window.h"
#include "views/ContainerStretch.h"

namespace {
// Positions are worked out in points, which may fall on half a pixel (62.5); a widget
// sits on whole pixels, so they are rounded once, here.
int toPixels(double points)
{
    return qRound(points);
}
} // namespace

LoadingView::LoadingView(const QString& loadingText, bool hasNavBar, QWidget* parent)
    : QWidget(parent), text(loadingText), navBar(hasNavBar)
{
    // The size of the window it is shown in, as a screen's full-size overlay starts; then it
    // follows its container's changes.
    setGeometry(Window::overlayBounds());
    new ContainerStretch(this);
    Layer::of(this)->setBackgroundColor(Palette::dimmedBackdrop());
    // Touches on the screen's content land here and go no further.
    setAttribute(Qt::WA_NoMousePropagation);
    if (parent != nullptr) {
        show();
    }
}

void LoadingView::startLoading()
{
    if (panel == nullptr) {
        panel = new QWidget(this);
        panel->setGeometry(panelFrame());
        Layer::of(panel)->setBackgroundColor(Palette::white());
    }
    // Qt clips a child to its parent, but a loading line wider than the panel must run
    // past the panel's edges; so the line sits on the overlay, above the panel, and is
    // positioned in the panel's coordinates.
    label = new Label(text, this);
    label->setTextFont(Fonts::named("Avenir Book", loadingPointSize));
    label->sizeToFit();
    centerVerticallyInAlert(label);
    centerViewHorizontallyInAlert(label);
    panel->show();
    label->show();
    label->raise();
    raise();
    show();
}

void LoadingView::displayDoneAndPopToViewController(std::function<void()> continuation)
{
    if (doneStarted) {
        return;
    }
    doneStarted = true;
    if (panel == nullptr) {
        startLoading();
    }
    delete label;
    label = nullptr;

    doneMark = new ImageView(Images::named("checkBullitenBoard.png"), panel);
    doneMark->resize(doneMarkSize, doneMarkSize);
    centerViewHorizontallyInAlert(doneMark);
    centerVerticallyInAlert(doneMark);
    const QRect centred = doneMark->geometry();
    doneMark->setGeometry(0, 0, 0, 0);
    doneMark->show();
    // The mark grows out of the panel's top-left corner, then stays before the overlay
    // leaves. The timer belongs to the overlay, so nothing runs if it is destroyed first.
    Animation::animateGeometry(
        doneMark, centred, growSeconds, [this, continuation = std::move(continuation)] {
            Timing::after(holdSeconds, this,
                          [this, continuation] { disappearAndPerform(continuation); });
        });
}

void LoadingView::disappearAndPerform(std::function<void()> continuation)
{
    hide();
    setParent(nullptr);
    if (continuation) {
        continuation();
    }
    deleteLater();
}

QRect LoadingView::loadingLabelFrame() const
{
    if (label == nullptr) {
        return {};
    }
    return label->geometry().translated(-panelOrigin(label));
}

void LoadingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (panel == nullptr) {
        return;
    }
    // The panel stays in the middle; the loading line, which sits on the overlay, goes along.
    const QPoint shift = panelFrame().topLeft() - panel->pos();
    panel->move(panel->pos() + shift);
    if (label != nullptr) {
        label->move(label->pos() + shift);
    }
}

QRect LoadingView::panelFrame() const
{
    const QRect screen = rect();
    const double top = screen.height() / 2.0 - panelHeight / 2.0 - (navBar ? navBarHeight : 0);
    return {toPixels(screen.width() / 2.0 - panelWidth / 2.0), toPixels(top), panelWidth,
            panelHeight};
}

QPoint LoadingView::panelOrigin(const QWidget* view) const
{
    // The panel's own children are already in its coordinates.
    return view->parentWidget() == panel ? QPoint() : panel->pos();
}

void LoadingView::centerViewHorizontallyInAlert(QWidget* view)
{
    const double x = panelWidth / 2.0 - view->width() / 2.0;
    view->move(panelOrigin(view).x() + toPixels(x), view->y());
}

void LoadingView::centerVerticallyInAlert(QWidget* view)
{
    const double y = panel->height() / 2.0 - view->height() / 2.0;
    view->move(view->x(), panelOrigin(view).y() + toPixels(y));
}
