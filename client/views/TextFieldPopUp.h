#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class Button;
class ImageView;
class Label;
class TextField;
class TextFieldPopUpDelegate;

// A modal pop-up for one line of text: the screen dimmed, and on it a small white panel with
// a text field, one button, an error line when needed and, at the end, a success mark. The
// opening screen is its delegate and does the store work; the pop-up knows nothing of it.
//
// Use: new TextFieldPopUp(placeholder, this, {"Join"}); showInView(view()). A backdrop touch
// or the end of the success mark removes the pop-up from its container and deletes it, so a
// screen that keeps it keeps it in a QPointer. On the keyboard the field has the focus once
// shown, Return presses the button and Escape closes the pop-up, as the backdrop does (and
// only while the backdrop may be touched).
class TextFieldPopUp : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 250;
    static constexpr int initialPanelHeight = 300;
    static constexpr int successMarkSize = 75;
    static constexpr double growSeconds = 0.5;
    static constexpr double holdSeconds = 2.0;

    // buttonTitles must hold at least one title; only the first is used. Not shown yet.
    TextFieldPopUp(const QString& placeholder, TextFieldPopUpDelegate* delegate,
                   const QStringList& buttonTitles, QWidget* parent = nullptr);
    ~TextFieldPopUp() override;

    // Puts the pop-up on top of container when it is a widget; anything else is ignored.
    void showInView(QObject* container);
    // Shows message as the error line (replacing any earlier one) and lays the panel out
    // again: the field and button move down by the line's height, the typed text stays.
    void displayErrorMessage(const QString& message);
    // The button and the backdrop together, so the pop-up cannot be closed while the
    // delegate's request runs.
    void disableButton();
    void enableButton();
    // The success mark grows for 0.5 s, stays 2.0 s, then the pop-up disappears.
    void displaySuccessAndDisappear();
    // Removes the pop-up from its container (and deletes it).
    void disappear();

    TextFieldPopUpDelegate* delegate() const { return popUpDelegate; }
    Button* backgroundButton() const { return backdrop; }
    QWidget* alertView() const { return panel; }
    Label* errorMessageLabel() const { return errorLabel; }
    TextField* textField() const { return field; }
    Button* button() const { return actionButton; }
    ImageView* successImageView() const { return successMark; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPoint panelOrigin() const;
    // The layout pass: creates each part the first time and places them all.
    void setUpAlertViewWithPlaceholder(const QString& placeholder, const QStringList& buttonTitles,
                                       const std::optional<QString>& errorMessage);
    void setUpBackdrop();
    int setUpErrorLine(const QString& message);
    void setUpTextField(const QString& placeholder);
    void setUpButton(const QStringList& buttonTitles);
    void buttonPressed();
    void tappedBackground();
    void centerViewHorizontallyInAlert(QWidget* view);
    void centerVerticallyInAlert(QWidget* view);

    TextFieldPopUpDelegate* popUpDelegate;
    Button* backdrop = nullptr;
    QWidget* panel = nullptr;
    Label* errorLabel = nullptr;
    TextField* field = nullptr;
    Button* actionButton = nullptr;
    ImageView* successMark = nullptr;
};
