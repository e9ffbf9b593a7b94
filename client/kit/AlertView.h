#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class AlertViewDelegate;
class QVBoxLayout;

// An in-window, phone-style alert: a dimmed backdrop and a panel with a title, a message
// and buttons. Button indexes: the cancel button is 0 when there is one and the other
// buttons follow from 1 in order; without a cancel button the others start at 0.
//
//     auto* alert = new AlertView("Login Failed", "Incorrect username or password.", nullptr,
//                                 "ok");
//     alert->show();
//
// The alert deletes itself after it is dismissed. Tests read and answer it through
// visibleAlert(). While it shows it holds the keyboard: Return presses the default
// button, Escape the cancel button; the focus goes back where it was afterwards.
class AlertView : public QWidget
{
    Q_OBJECT

public:
    AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
              const QString& cancelButtonTitle, const QStringList& otherButtonTitles = {});
    ~AlertView() override;

    void setTag(int tag) { tagValue = tag; }
    int tag() const { return tagValue; }
    // Runs after the delegate's alertViewClickedButtonAtIndex, with the button index.
    void setCallback(std::function<void(AlertView*, int)> callback);

    // Puts the alert on top of the current Window (or the active window).
    void show();
    // Shows the common alert: a title, perhaps a message, and the one button "Ok".
    static void showOk(const QString& title, const QString& message = QString());
    void dismissWithClickedButtonIndex(int buttonIndex);

    QString title() const { return titleText; }
    QString message() const { return messageText; }
    // Titles in index order.
    QStringList buttonTitles() const { return buttons; }
    int numberOfButtons() const { return static_cast<int>(buttons.size()); }
    int cancelButtonIndex() const { return hasCancel ? 0 : -1; }
    // The button Return presses, drawn bold: the first button after the cancel button, or
    // the only button there is; the cancel button in a confirmation that can lose something.
    int defaultButtonIndex() const;
    // A confirmation that deletes or logs out: Return takes the safe way, the cancel button,
    // and the cancel button is the bold one. Set before show().
    void setCancelIsDefault(bool cancelIsDefault);
    QString buttonTitleAtIndex(int index) const;

    // The user's press: the delegate and callback hear it, then the alert goes away.
    void pressButton(int index);
    // By title; false when the alert has no such button.
    bool pressButton(const QString& title);

    // Test hook: the alerts on screen, oldest first, and the one on top (or nullptr).
    static QList<AlertView*> visibleAlerts();
    static AlertView* visibleAlert();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void build();
    void takeFocus();
    void giveFocusBack();
    void place(QWidget* host);
    // The delegate, or nullptr once a QObject delegate has been destroyed.
    AlertViewDelegate* liveDelegate() const;

    QString titleText;
    QString messageText;
    QStringList buttons;
    bool hasCancel = false;
    bool cancelIsDefault = false;
    int tagValue = 0;
    AlertViewDelegate* alertDelegate;
    QPointer<QObject> delegateObject; // set when the delegate is a QObject, to notice its end
    bool delegateIsObject = false;
    std::function<void(AlertView*, int)> callback;
    QWidget* panel = nullptr;
    bool dismissed = false;
    QPointer<QWidget> focusBefore;
};
