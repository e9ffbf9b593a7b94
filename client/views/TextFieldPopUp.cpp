/*
 * Asks for one line of text in a panel over a dimmed backdrop and hands it to the delegate through
 * customAlertView. The constructor builds the parts but keeps them hidden until showInView
 * attaches the pop-up to a container. The set-up functions create a part once and reuse it, so
 * displayErrorMessage can run the same layout again to make room for an error line. disableButton
 * and enableButton switch the button and the backdrop together, which also governs Return and
 * Escape. disappear ends the pop-up by detaching it and deleting it later.
 */
#include "views/TextFieldPopUp.h"

#include "kit/Animation.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/ImageView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "kit/TextField.h"
#include "kit/Timing.h"
#include "kit/Window.h"
#include "views/Common.h"
#include "views/ContainerStretch.h"
#include "views/TextFieldPopUpDelegate.h"

#include <QKeyEvent>

namespace {
constexpr int topMargin = 20;
constexpr int sideMargin = 30;
constexpr int controlWidth = 190;
constexpr int controlHeight = 40;
constexpr int controlGap = 10;
constexpr int bottomMargin = 20;
constexpr double controlPointSize = 16;
constexpr double errorPointSize = 14;

// Positions are worked out in points, which may fall on half a pixel (62.5); a widget
// sits on whole pixels, so they are rounded once, here.
int toPixels(double points)
{
    return qRound(points);
}
} // namespace

TextFieldPopUp::TextFieldPopUp(const QString& placeholder, TextFieldPopUpDelegate* delegate,
                               const QStringList& buttonTitles, QWidget* parent)
    : QWidget(parent), popUpDelegate(delegate)
{
    setGeometry(Window::screenBounds());
    new ContainerStretch(this);
    // A touch on the dimmed screen never reaches the screen below, even while the
    // backdrop is disabled.
    setAttribute(Qt::WA_NoMousePropagation);
    // Creates the backdrop, panel, field and button, so the other methods can use them without
    // null checks; errorLabel stays null until a first error.
    setUpAlertViewWithPlaceholder(placeholder, buttonTitles, std::nullopt);
    // Qt does not show an explicitly hidden child along with its parent, so the pop-up waits for
    // showInView.
    hide();
}

TextFieldPopUp::~TextFieldPopUp()
{
    // The screen may outlive the pop-up; its field must not call back into it.
    if (field != nullptr) {
        field->setDelegate(nullptr);
    }
    popUpDelegate = nullptr;
}

void TextFieldPopUp::showInView(QObject* container)
{
    // A null container, or one that is not a widget, leaves the pop-up as it was.
    auto* view = qobject_cast<QWidget*>(container);
    if (view == nullptr) {
        return;
    }
    // Qt hides a widget when its parent changes, so show has to come after this.
    setParent(view);
    // The size of the window it is shown in, then its container's changes (ContainerStretch).
    setGeometry(Window::overlayBounds());
    raise();
    show();
    field->setFocus(Qt::PopupFocusReason);
}

void TextFieldPopUp::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn) {
        // Pressed as a tap would: not while the delegate's request runs, nor after success.
        if (actionButton->isEnabled() && actionButton->isVisible()) {
            actionButton->click();
        }
        // Accepted even when the button could not be pressed, so the key does not travel on to the
        // screen below.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Escape follows the backdrop: while a touch outside is blocked, the key is swallowed
        // without closing.
        if (backdrop->isEnabled()) {
            disappear();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TextFieldPopUp::displayErrorMessage(const QString& message)
{
    // The empty arguments are not used, because the field and button already exist; the typed text
    // therefore survives, and just the error line and the positions change.
    setUpAlertViewWithPlaceholder({}, {}, message);
}

void TextFieldPopUp::disableButton()
{
    // Both go together: with the backdrop still enabled, a touch outside could close the pop-up
    // while the button is blocked. The field stays editable.
    actionButton->setEnabled(false);
    backdrop->setEnabled(false);
}

void TextFieldPopUp::enableButton()
{
    actionButton->setEnabled(true);
    backdrop->setEnabled(true);
}

void TextFieldPopUp::displaySuccessAndDisappear()
{
    // A second call would add another mark and another timer.
    if (successMark != nullptr) {
        return;
    }
    // Keeps a touch or Escape from closing the pop-up while the mark grows and holds.
    backdrop->setEnabled(false);
    for (QWidget* part : {static_cast<QWidget*>(errorLabel), static_cast<QWidget*>(field),
                          static_cast<QWidget*>(actionButton)}) {
        // errorLabel is null when no error was ever displayed.
        if (part != nullptr) {
            part->hide();
        }
    }
    successMark = new ImageView(Images::named("checkBullitenBoard.png"), panel);
    successMark->resize(successMarkSize, successMarkSize);
    centerViewHorizontallyInAlert(successMark);
    centerVerticallyInAlert(successMark);
    // Centring depends on the mark's size, so the final frame is taken at full size before the
    // mark is collapsed to nothing for the animation.
    const QRect centred = successMark->geometry();
    successMark->setGeometry(0, 0, 0, 0);
    successMark->show();
    // It grows out of the panel's top-left corner; the hold timer belongs to the pop-up,
    // so nothing runs after it has been destroyed.
    Animation::animateGeometry(successMark, centred, growSeconds, [this] {
        Timing::after(holdSeconds, this, [this] { disappear(); });
    });
}

void TextFieldPopUp::disappear()
{
    hide();
    setParent(nullptr);
    // Deletion is deferred because this can run inside the backdrop's own pressed signal, and
    // deleting at once would destroy the sender while it is still emitting.
    deleteLater();
}

void TextFieldPopUp::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Both are null until the first set-up. No layout manages them, so they are fitted by hand.
    if (backdrop != nullptr) {
        backdrop->setGeometry(rect());
    }
    if (panel != nullptr) {
        panel->move(panelOrigin());
    }
}

// The offset is fixed instead of derived from the panel's height, so an added error line does not
// shift the top edge. In a container 667 high the top is 333.5 - 150 = 183.5, rounded to 184.
QPoint TextFieldPopUp::panelOrigin() const
{
    // Centred across, and its top a little above the middle, wherever the window's edges are.
    return {toPixels(width() / 2.0 - panelWidth / 2.0), toPixels(height() / 2.0 - 150.0)};
}

// The order matters: the backdrop step makes the panel that holds the other parts, the error line
// decides where the field starts, the field places the button, and the button's bottom edge gives
// the panel's height.
void TextFieldPopUp::setUpAlertViewWithPlaceholder(const QString& placeholder,
                                                   const QStringList& buttonTitles,
                                                   const std::optional<QString>& errorMessage)
{
    setUpBackdrop();
    const int fieldTop = errorMessage ? setUpErrorLine(*errorMessage) : topMargin;
    setUpTextField(placeholder);
    field->move(field->x(), fieldTop);
    setUpButton(buttonTitles);
    actionButton->move(actionButton->x(), field->y() + field->height() + controlGap);
    const int panelHeight = actionButton->y() + actionButton->height() + bottomMargin;

    if (errorMessage) {
        // The label's width follows its message, so it is centred afresh for each one.
        centerViewHorizontallyInAlert(errorLabel);
    }
    centerViewHorizontallyInAlert(field);
    centerViewHorizontallyInAlert(actionButton);
    // The top edge stays where it was placed; only the height follows the content.
    panel->resize(panelWidth, panelHeight);
    // The backdrop fills the whole pop-up; if it lay above the panel, a touch meant for the field
    // would close everything.
    panel->raise();
}

void TextFieldPopUp::setUpBackdrop()
{
    if (backdrop != nullptr) {
        return;
    }
    backdrop = new Button(Button::Type::Custom, this);
    backdrop->setAccessibleName(QStringLiteral("Close"));
    backdrop->setGeometry(rect());
    Layer::of(backdrop)->setBackgroundColor(Palette::dimmedBackdrop());
    // Any touch closes the pop-up, from the moment the finger comes down.
    connect(backdrop, &Button::pressed, this, &TextFieldPopUp::tappedBackground);

    panel = new QWidget(this);
    // A provisional height, replaced once the content has been measured.
    panel->setGeometry(QRect(panelOrigin(), QSize(panelWidth, initialPanelHeight)));
    Layer* look = Layer::of(panel);
    look->setBackgroundColor(Palette::white());
    look->setCornerRadius(2);
    look->setMasksToBounds(true);
}

int TextFieldPopUp::setUpErrorLine(const QString& message)
{
    if (errorLabel == nullptr) {
        errorLabel = new Label(panel);
        errorLabel->move(0, topMargin);
        errorLabel->setTextFont(Fonts::named("Avenir Book", errorPointSize));
        errorLabel->setTextColor(Palette::red());
        errorLabel->setNumberOfLines(1);
        errorLabel->show();
    }
    errorLabel->setText(message);
    // Must follow setText, as the height returned below and the later centring rely on the new
    // size.
    errorLabel->sizeToFit();
    return topMargin + errorLabel->height();
}

void TextFieldPopUp::setUpTextField(const QString& placeholder)
{
    if (field != nullptr) {
        return;
    }
    field = new TextField(panel);
    field->setGeometry(sideMargin, topMargin, controlWidth, controlHeight);
    Common::setBorder(field, Palette::black());
    field->setAttributedPlaceholder(placeholder, Palette::gray(),
                                    Fonts::named("Avenir Book", controlPointSize));
    field->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The field reports to the same delegate as the button; the destructor clears this link.
    field->setDelegate(popUpDelegate);
    field->show();
}

void TextFieldPopUp::setUpButton(const QStringList& buttonTitles)
{
    if (actionButton != nullptr) {
        return;
    }
    actionButton = new Button(Button::Type::Custom, panel);
    actionButton->setGeometry(sideMargin, 0, controlWidth, controlHeight);
    // Just the first title is used, and an empty list gives a button without text instead of an
    // out-of-range access.
    actionButton->setTitle(buttonTitles.value(0));
    // buttonPressed passes this tag to the delegate as the button's index.
    actionButton->setTag(0);
    actionButton->setTitleFont(Fonts::named("Avenir Book", controlPointSize));
    actionButton->setTitleColor(Palette::white());
    actionButton->setTitleColor(Palette::gray(), Button::State::Highlighted);
    Layer* look = Layer::of(actionButton);
    look->setBackgroundColor(Palette::popUpButton());
    look->setCornerRadius(2);
    look->setMasksToBounds(true);
    actionButton->setEnabled(true);
    connect(actionButton, &Button::clicked, this, &TextFieldPopUp::buttonPressed);
    actionButton->show();
}

void TextFieldPopUp::buttonPressed()
{
    // Without a delegate a press does nothing. The pop-up does not close itself here, so it stays
    // open until disappear runs.
    if (popUpDelegate != nullptr) {
        popUpDelegate->customAlertView(this, actionButton->tag(), field->text());
    }
}

void TextFieldPopUp::tappedBackground()
{
    disappear();
}

void TextFieldPopUp::centerViewHorizontallyInAlert(QWidget* view)
{
    view->move(toPixels(panelWidth / 2.0 - view->width() / 2.0), view->y());
}

// Uses the panel's present height, so the panel must already be sized. A view 75 high in a panel
// 130 high lands at 65 - 37.5 = 27.5, rounded to 28.
void TextFieldPopUp::centerVerticallyInAlert(QWidget* view)
{
    view->move(view->x(), toPixels(panel->height() / 2.0 - view->height() / 2.0));
}
