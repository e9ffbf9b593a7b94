#pragma once

#include "kit/TextFieldDelegate.h"
#include "kit/ViewController.h"

#include <QList>

class Button;
class TextField;

// Creates an account from an e-mail, a full name and a password, starts its session
// and hands over to role choice.
class SignUpViewController : public ViewController, public TextFieldDelegate
{
    Q_OBJECT

public:
    explicit SignUpViewController(QWidget* parent = nullptr);

    TextField* usernameTextField = nullptr;
    TextField* nameTextField = nullptr;
    TextField* passwordTextField = nullptr;
    TextField* confirmPasswordTextField = nullptr;
    Button* signUpButton = nullptr;
    Button* logInButton = nullptr;

    void viewDidLoad() override;

    void signUpButtonPressed();
    // Ends a session begun here before going back, so log-in does not route it on.
    void logInPressed();
    void dismissKeyboard();
    bool passwordIsValid() const;
    // An address the account can be found by: a name, one "@" and a domain with a dot.
    static bool isEmailAddress(const QString& text);

    void textFieldDidBeginEditing(TextField* textField) override;
    void textFieldDidEndEditing(TextField* textField) override;

private:
    QString validationMessage() const;
    void showAlert(const QString& title);
    QString placeholderFor(const TextField* textField) const;
    QList<TextField*> fields() const;

    bool signingUp = false;
};
