#pragma once

#include "kit/TextFieldDelegate.h"
#include "kit/ViewController.h"

class Button;
class Record;
class TextField;

// The first screen, and the one every log-out returns to. A user with a session, kept
// from an earlier launch or just started here, is sent on to the home of the role.
class LogInViewController : public ViewController, public TextFieldDelegate
{
    Q_OBJECT

public:
    explicit LogInViewController(QWidget* parent = nullptr);

    TextField* usernameTextField = nullptr;
    TextField* passwordTextField = nullptr;
    Button* logInButton = nullptr;
    Button* signUpButton = nullptr;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void logInPressed();
    void signUpPressed();
    void dismissKeyboard();
    // The segue that leads a user to the home of the stored role; role choice when
    // the role is anything but the three known ones, compared exactly.
    static QString segueForUser(const Record& user);

    void textFieldDidBeginEditing(TextField* textField) override;
    void textFieldDidEndEditing(TextField* textField) override;

private:
    void routeByRole(const Record& user);
    void buildFields();
    void buildButtons();
    QString placeholderFor(const TextField* textField) const;

    bool loggingIn = false;
};
