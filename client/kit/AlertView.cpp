/*
 * Shows an alert panel over the app's window and reports the chosen button to a delegate, a
 * callback or both. show() builds the panel, lays the alert over its host, lists it in shownAlerts
 * and takes the focus. Clicks, Return and Escape all end in pressButton(int), which reports,
 * returns the focus, hides the alert and schedules its deletion; dismissWithClickedButtonIndex()
 * leaves the same way but reports no click. The dismissed flag lets only the first of these exits
 * run.
 */
#include "kit/AlertView.h"

#include "kit/AlertViewDelegate.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "kit/Window.h"

#include <QApplication>
#include <QKeyEvent>

namespace {
// Guarded pointers, so an entry whose alert has been destroyed reads null instead of dangling.
QList<QPointer<AlertView>> shownAlerts; // on screen, oldest first

constexpr int panelWidth = 270;
constexpr int textMargin = 16;
constexpr int buttonHeight = 44;
} // namespace

AlertView::AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
                     const QString& cancelButtonTitle, const QStringList& otherButtonTitles)
    : QWidget(nullptr), titleText(title), messageText(message), alertDelegate(delegate),
      delegateObject(dynamic_cast<QObject*>(delegate))
{
    // Records whether the delegate could be watched at all. Without this, a null delegateObject
    // could mean either a destroyed delegate or one that was never a QObject.
    delegateIsObject = delegateObject != nullptr;
    // Tests for null, not empty: QString() means no cancel button, while an empty but non-null
    // title still makes one. When present, cancel takes index 0 and the other titles follow from
    // 1.
    hasCancel = !cancelButtonTitle.isNull();
    if (hasCancel) {
        buttons.append(cancelButtonTitle);
    }
    buttons.append(otherButtonTitles);
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

AlertView::~AlertView()
{
    // Runs before the base classes clear guarded pointers, so the entry still compares equal to
    // this.
    shownAlerts.removeAll(this);
}

void AlertView::setCallback(std::function<void(AlertView*, int)> onButton)
{
    callback = std::move(onButton);
}

// The button Return presses, also drawn bold. Cancel plus "Delete" gives 1, cancel alone gives 0,
// and two buttons without a cancel give 0. With cancelIsDefault set, cancel wins when there is
// one; with no buttons the answer is -1.
int AlertView::defaultButtonIndex() const
{
    if (buttons.isEmpty()) {
        return -1;
    }
    if (hasCancel && cancelIsDefault) {
        return cancelButtonIndex();
    }
    return hasCancel && buttons.size() > 1 ? 1 : 0;
}

// Call before show(): build() picks the bold button once, while Return looks the default up at
// each press.
void AlertView::setCancelIsDefault(bool cancelDefault)
{
    cancelIsDefault = cancelDefault;
}

QString AlertView::buttonTitleAtIndex(int index) const
{
    // An index out of range yields an empty string.
    return buttons.value(index);
}

void AlertView::showOk(const QString& title, const QString& message)
{
    (new AlertView(title, message, nullptr, QStringLiteral("Ok")))->show();
}

void AlertView::show()
{
    // A second show() changes nothing, and a dismissed alert cannot return because its deletion is
    // already scheduled.
    if (dismissed || shownAlerts.contains(this)) {
        return;
    }
    build();
    Window* window = Window::current();
    if (window != nullptr) {
        window->addOverlay(this);
    } else if (QWidget* active = QApplication::activeWindow()) {
        place(active);
    } else {
        // No app window at all: stand alone, phone-sized.
        setGeometry(Window::overlayBounds());
        QWidget::show();
    }
    shownAlerts.append(this);
    takeFocus();
}

void AlertView::takeFocus()
{
    // Must be read before setFocus(), or the alert would record itself as the widget to go back
    // to.
    focusBefore = QApplication::focusWidget();
    // The popup reason tells a field that its edit goes on under the alert.
    setFocus(Qt::PopupFocusReason);
}

void AlertView::giveFocusBack()
{
    if (!hasFocus()) {
        return; // a button's action has put the focus somewhere already
    }
    if (focusBefore && focusBefore->isVisible() && focusBefore->isEnabled()) {
        focusBefore->setFocus(Qt::PopupFocusReason);
    } else {
        clearFocus();
    }
}

void AlertView::keyPressEvent(QKeyEvent* event)
{
    // Stays -1 when the key has no button to press, and the event then goes to the base class.
    // Escape on two buttons without a cancel is such a case, as neither choice can be assumed.
    int index = -1;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        index = defaultButtonIndex();
    } else if (event->key() == Qt::Key_Escape) {
        // Without a cancel button, Escape closes an alert whose only button just closes it.
        index = hasCancel ? cancelButtonIndex() : (buttons.size() == 1 ? 0 : -1);
    }
    if (index < 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    pressButton(index);
}

bool AlertView::focusNextPrevChild(bool next)
{
    (void)next;
    return true; // Tab stays in the alert: nothing under it can be reached
}

void AlertView::place(QWidget* host)
{
    // Changing the parent hides a widget, so show() has to follow; raise() then puts it above its
    // new siblings.
    setParent(host);
    setGeometry(host->rect());
    QWidget::show();
    raise();
}

void AlertView::build()
{
    // The panel is made once and kept, so titles and buttons are fixed from then on.
    if (panel != nullptr) {
        return;
    }
    Layer::of(this)->setBackgroundColor(Palette::rgb(0, 0, 0, 0.4));
    panel = new QWidget(this);
    Layer* look = Layer::of(panel);
    look->setBackgroundColor(Palette::rgb(248, 248, 248));
    look->setCornerRadius(13);
    look->setMasksToBounds(true);

    int y = 20;
    // Adds one wrapped text and moves y below it with a gap of 4. An empty text adds no label and
    // takes no room, so a title-only alert has no hole.
    const auto addText = [this, &y](const QString& text, const QFont& font) {
        if (text.isEmpty()) {
            return;
        }
        auto* label = new Label(text, panel);
        label->setTextFont(font);
        label->setNumberOfLines(0);
        label->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The width is fixed first, 270 - 2 * 16 = 238, so that the height asked for next is the
        // one for that width; the 1 is only a placeholder.
        label->resize(panelWidth - 2 * textMargin, 1);
        label->resize(panelWidth - 2 * textMargin, label->sizeThatFits().height());
        label->move(textMargin, y);
        y += label->height() + 4;
    };
    addText(titleText, Fonts::boldSystemFont(17));
    addText(messageText, Fonts::systemFont(13));
    y += 16;

    // Two buttons sit side by side (cancel on the left); otherwise they stack.
    const bool sideBySide = buttons.size() == 2;
    // Two buttons share one row of 44, each 135 wide; three stack to 3 * 44 = 132.
    const int rows = sideBySide ? 1 : static_cast<int>(buttons.size());
    for (int index = 0; index < buttons.size(); ++index) {
        auto* button = new Button(Button::Type::System, panel);
        button->setTitle(buttons.at(index));
        // The bold button is the one Return presses.
        button->setTitleFont(index == defaultButtonIndex() ? Fonts::boldSystemFont(17)
                                                           : Fonts::systemFont(17));
        if (sideBySide) {
            button->setGeometry(index * panelWidth / 2, y, panelWidth / 2, buttonHeight);
        } else {
            button->setGeometry(0, y + index * buttonHeight, panelWidth, buttonHeight);
        }
        connect(button, &Button::clicked, this, [this, index] { pressButton(index); });
        auto* line = new QWidget(panel);
        Layer::of(line)->setBackgroundColor(Palette::separator());
        // A one-pixel line on the button's top edge, created after the button so that it is drawn
        // over it.
        line->setGeometry(button->x(), button->y(), button->width(), 1);
        if (sideBySide && index == 1) {
            auto* divider = new QWidget(panel);
            Layer::of(divider)->setBackgroundColor(Palette::separator());
            divider->setGeometry(button->x(), button->y(), 1, buttonHeight);
        }
    }
    panel->resize(panelWidth, y + rows * buttonHeight);
    // A first position from the overlay bounds; resizeEvent() centres the panel again whenever the
    // alert's own size changes.
    const QRect area = Window::overlayBounds();
    panel->move((area.width() - panelWidth) / 2, (area.height() - panel->height()) / 2);
}

void AlertView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The alert can be resized before build() has made the panel.
    if (panel != nullptr) {
        panel->move((width() - panelWidth) / 2, (height() - panel->height()) / 2);
    }
}

void AlertView::pressButton(int index)
{
    if (dismissed || index < 0 || index >= buttons.size()) {
        return;
    }
    // Set before any handler runs, so a handler that presses or dismisses this alert again finds
    // it finished.
    dismissed = true;
    shownAlerts.removeAll(this);
    if (AlertViewDelegate* delegate = liveDelegate()) {
        delegate->alertViewClickedButtonAtIndex(this, index);
    }
    if (callback) {
        callback(this, index);
    }
    // Has to come before hide(): a hidden widget loses the focus, and the hasFocus() test inside
    // would then fail.
    giveFocusBack();
    hide();
    // The click handler may have ended the screen; ask again.
    if (AlertViewDelegate* delegate = liveDelegate()) {
        delegate->alertViewDidDismissWithButtonIndex(this, index);
    }
    // Deferred because the button whose click led here is a child of this alert and may still be
    // emitting its signal.
    deleteLater();
}

// Presses the first button with exactly this title. Returns false, with nothing reported, when
// there is none or the alert is already dismissed.
bool AlertView::pressButton(const QString& title)
{
    const qsizetype index = buttons.indexOf(title);
    if (index < 0 || dismissed) {
        return false;
    }
    pressButton(static_cast<int>(index));
    return true;
}

// Closes the alert from code. The index is passed to the delegate as given, without a range check,
// and the callback is not run.
void AlertView::dismissWithClickedButtonIndex(int buttonIndex)
{
    if (dismissed) {
        return;
    }
    dismissed = true;
    shownAlerts.removeAll(this);
    giveFocusBack();
    hide();
    if (AlertViewDelegate* delegate = liveDelegate()) {
        delegate->alertViewDidDismissWithButtonIndex(this, buttonIndex);
    }
    deleteLater();
}

// Null once a QObject delegate has been destroyed. A delegate that is not a QObject cannot be
// watched, so it must outlive the alert.
AlertViewDelegate* AlertView::liveDelegate() const
{
    if (delegateIsObject && delegateObject.isNull()) {
        return nullptr;
    }
    return alertDelegate;
}

QList<AlertView*> AlertView::visibleAlerts()
{
    QList<AlertView*> alerts;
    for (const QPointer<AlertView>& alert : shownAlerts) {
        if (alert) {
            alerts.append(alert.data());
        }
    }
    return alerts;
}

// The alert shown last, or null when none is on screen.
AlertView* AlertView::visibleAlert()
{
    const QList<AlertView*> alerts = visibleAlerts();
    return alerts.isEmpty() ? nullptr : alerts.last();
}
