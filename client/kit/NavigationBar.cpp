/*
 * Shows one screen's title, back button and side items in a bar. showItem() stores what to show
 * and refresh() rebuilds the side widgets from it, so a tint change can rerun the same path
 * without the caller. refresh() ends in layoutContent(), which also runs on each resize and places
 * the title in the space the buttons leave. The bar does no navigation itself: a press on the back
 * button is only passed on as backPressed().
 */
#include "kit/NavigationBar.h"

#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/NavigationItem.h"
#include "kit/Palette.h"

#include <QPainter>

namespace {
constexpr int sideMargin = 8;
constexpr int itemGap = 8;
} // namespace

// The title label and back button live as long as the bar and are reused for each screen; only the
// side buttons come and go.
NavigationBar::NavigationBar(QWidget* parent)
    : QWidget(parent), barColor(Palette::rgb(247, 247, 247)), tint(Palette::tint()),
      titleFontValue(Fonts::boldSystemFont(17)), titleColorValue(Palette::black()),
      titleView(new Label(this)), back(new Button(Button::Type::System, this))
{
    titleView->setTextFont(titleFontValue);
    titleView->setTextColor(titleColorValue);
    titleView->setTextAlignment(Qt::AlignCenter);
    back->setTitleFont(Fonts::systemFont(17));
    back->setAccessibleName(QStringLiteral("Back"));
    back->hide();
    connect(back, &Button::clicked, this, &NavigationBar::backPressed);
    setBarTintColor(barColor);
}

void NavigationBar::setBarTintColor(const QColor& color)
{
    barColor = color;
    update();
}

void NavigationBar::setTintColor(const QColor& color)
{
    // The tint is copied into buttons when they are made, so a repaint alone would leave the old
    // colour.
    tint = color;
    refresh();
}

void NavigationBar::setTranslucent(bool value)
{
    translucent = value;
    update();
}

void NavigationBar::setTitleFont(const QFont& font)
{
    titleFontValue = font;
    titleView->setTextFont(font);
    layoutContent();
}

void NavigationBar::setTitleColor(const QColor& color)
{
    titleColorValue = color;
    titleView->setTextColor(color);
}

QString NavigationBar::title() const
{
    return titleView->text();
}

QWidget* NavigationBar::backButton() const
{
    // isVisibleTo() ignores whether the bar itself is on screen, so the answer holds while the bar
    // or its window is hidden.
    return back->isVisibleTo(this) ? back : nullptr;
}

QWidget* NavigationBar::leftButton() const
{
    return leftWidget.data();
}

QWidget* NavigationBar::rightButton() const
{
    return rightWidget.data();
}

void NavigationBar::showItem(NavigationItem* shown, const QString& title,
                             const QString& backButtonTitle)
{
    // Held in a QPointer: if the item is destroyed, a later refresh() finds null and shows no side
    // items.
    item = shown;
    titleText = title;
    backTitle = backButtonTitle;
    refresh();
}

QWidget* NavigationBar::widgetFor(BarButtonItem* barItem)
{
    if (barItem == nullptr) {
        return nullptr;
    }
    if (QWidget* custom = barItem->customView()) {
        // Moving a widget to a new parent hides it, which is why refresh() shows both side widgets
        // afterwards. The view is not added to madeButtons, so refresh() hides it but does not
        // delete it.
        custom->setParent(this);
        return custom;
    }
    auto* button = new Button(Button::Type::System, this);
    button->setTitle(barItem->title());
    if (barItem->title() == QStringLiteral("+")) {
        button->setAccessibleName(QStringLiteral("Add"));
    }
    button->setTitleColor(tint);
    button->setTitleFont(Fonts::systemFont(barItem->title() == "+" ? 28 : 17));
    button->setEnabled(barItem->isEnabled());
    // A new child widget already has a non-empty default size, which layoutContent() would keep,
    // so the button is sized to its title here.
    button->resize(button->sizeHint());
    // With barItem as the receiver, Qt drops the connection if the item is destroyed before the
    // button.
    connect(button, &Button::clicked, barItem, &BarButtonItem::trigger);
    madeButtons.append(button);
    return button;
}

void NavigationBar::refresh()
{
    // Custom views stay with their items; only the bar's own buttons are thrown away.
    // Later, not now: the tap on one of them may be what led here.
    for (const QPointer<QWidget>& made : madeButtons) {
        if (made) {
            // Deletion waits for the event loop, so the old button is hidden now to keep it from
            // showing beside its replacement.
            made->hide();
            made->deleteLater();
        }
    }
    madeButtons.clear();
    for (QWidget* old : {leftWidget.data(), rightWidget.data()}) {
        if (old != nullptr) {
            old->hide();
        }
    }
    titleView->setText(titleText);
    leftWidget = item ? widgetFor(item->leftBarButtonItem()) : nullptr;
    rightWidget = item ? widgetFor(item->rightBarButtonItem()) : nullptr;
    // A left item takes the back button's place, as both sit at the left margin.
    const bool showsBack =
        !backTitle.isEmpty() && leftWidget == nullptr && !(item && item->hidesBackButton());
    back->setTitle(QStringLiteral("\u2039 ") + backTitle);
    // The accessible name stays "Back"; the description tells where it leads.
    back->setAccessibleDescription(backTitle);
    back->setTitleColor(tint);
    back->setVisible(showsBack);
    for (QWidget* shown : {leftWidget.data(), rightWidget.data()}) {
        if (shown != nullptr) {
            shown->show();
        }
    }
    layoutContent();
}

void NavigationBar::layoutContent()
{
    const int h = height();
    const auto place = [h](QWidget* widget, int x) {
        // A widget that already has a size, such as a custom view, keeps it; an empty one takes
        // its size hint.
        const QSize size = widget->size().isEmpty() ? widget->sizeHint() : widget->size();
        widget->setGeometry(x, (h - size.height()) / 2, size.width(), size.height());
    };
    int leftEdge = sideMargin;
    if (back->isVisibleTo(this)) {
        back->resize(back->sizeHint());
        place(back, sideMargin);
        // QRect::right() is left + width - 1, so a back button 60 wide at 8 ends at 67 and
        // leftEdge becomes 75.
        leftEdge = back->geometry().right() + itemGap;
    }
    if (leftWidget) {
        place(leftWidget, sideMargin);
        leftEdge = leftWidget->geometry().right() + itemGap;
    }
    int rightEdge = width() - sideMargin;
    if (rightWidget) {
        const QSize size =
            rightWidget->size().isEmpty() ? rightWidget->sizeHint() : rightWidget->size();
        place(rightWidget, width() - sideMargin - size.width());
        rightEdge = rightWidget->geometry().left() - itemGap;
    }
    // The title stays centred on the bar while it fits between the items.
    const int room = std::max(0, 2 * std::min(width() / 2 - leftEdge, rightEdge - width() / 2));
    // In a bar 320 wide with leftEdge 75 and rightEdge 264, the half-widths are 85 and 104; the
    // smaller is doubled, so the title gets 170 at x = 75. Once an item reaches the centre, room
    // is 0 and the title disappears.
    titleView->setGeometry((width() - room) / 2, 0, room, h);
}

void NavigationBar::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    QColor color = barColor;
    if (translucent) {
        color.setAlphaF(color.alphaF() * 0.92);
    }
    // White goes under the bar colour, so a translucent bar looks paler but does not let what lies
    // behind it show through.
    painter.fillRect(rect(), Palette::white());
    painter.fillRect(rect(), color);
    painter.fillRect(QRect(0, height() - 1, width(), 1), Palette::rgb(0, 0, 0, 0.2));
}

void NavigationBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}
