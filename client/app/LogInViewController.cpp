/*
 * Shows the log-in form and sends a known user on to the screen for their role. Two paths lead
 * there: a session kept from an earlier launch, found when the screen appears, and a log-in the
 * store accepts. Both end in routeByRole(), which picks the segue from the user's role. The store
 * answers through a callback, so the screen may be gone by then, and the loggingIn flag admits one
 * request at a time.
 */
#include "app/LogInViewController.h"

#include "app/OnboardingStyle.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/Palette.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "views/Common.h"

#include <QPointer>

LogInViewController::LogInViewController(QWidget* parent) : ViewController(parent) {}

void LogInViewController::viewDidLoad()
{
    OnboardingStyle::applyBackground(this);
    OnboardingStyle::addLogo(OnboardingStyle::columnOf(this), 90);
    buildFields();
    buildButtons();
    setBackgroundTapHandler([this] { dismissKeyboard(); });
}

void LogInViewController::buildFields()
{
    usernameTextField = OnboardingStyle::makeField(OnboardingStyle::columnOf(this), 250);
    passwordTextField = OnboardingStyle::makeField(OnboardingStyle::columnOf(this),
                                                   250 + OnboardingStyle::rowSpacing);
    passwordTextField->setSecureTextEntry(true);
    // Both fields must exist before this loop, since placeholderFor() tells them apart by
    // comparing with usernameTextField. Setting the delegate is what ties them to the editing
    // callbacks below, which hide and restore the placeholder.
    for (auto* field : {usernameTextField, passwordTextField}) {
        field->setDelegate(this);
        Common::setBorder(field, Palette::white());
        field->setAttributedPlaceholder(placeholderFor(field), Palette::white());
    }
}

void LogInViewController::buildButtons()
{
    logInButton = OnboardingStyle::makeButton(OnboardingStyle::columnOf(this), "Log In",
                                              250 + 2 * OnboardingStyle::rowSpacing);
    connect(logInButton, &Button::clicked, this, &LogInViewController::logInPressed);
    setDefaultButton(logInButton);

    signUpButton = new Button("New here? Sign up", OnboardingStyle::columnOf(this));
    signUpButton->setTitleColor(Palette::white());
    // Measured from the bottom of the screen, unlike the fields and the log-in button, which are
    // rows counted down from 250.
    signUpButton->setGeometry(OnboardingStyle::margin, Window::screenHeight - 90,
                              Window::screenWidth - 2 * OnboardingStyle::margin, 40);
    connect(signUpButton, &Button::clicked, this, &LogInViewController::signUpPressed);
}

void LogInViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (auto* stack = navigationController()) {
        // Done on each appearance and not just at load, so the bar is hidden again if another
        // screen has shown it in between.
        stack->setNavigationBarHidden(true);
    }
}

void LogInViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // The session is kept across launches: a returning user goes straight on, with
    // the keys held locally (nothing is reloaded first).
    if (const auto user = ObjectStore::shared().sessionUser()) {
        routeByRole(user);
    }
}

void LogInViewController::logInPressed()
{
    // A second tap while the store is answering would route the user twice.
    if (loggingIn) {
        return;
    }
    // Set before the request and cleared in the callback for success and refusal alike, so the
    // user can try again after a failure.
    loggingIn = true;
    // Taken exactly as typed: the store decides what a valid log-in is.
    const auto username = usernameTextField->text();
    const auto password = passwordTextField->text();
    // The pointer turns null when the screen is destroyed, and the callback then leaves without
    // touching it. Capturing plain this would dangle if the answer came late.
    QPointer<LogInViewController> screen(this);
    ObjectStore::shared().logInUser(username, password, [screen](Record user, StoreError error) {
        if (!screen) {
            return;
        }
        screen->loggingIn = false;
        // An empty record means the log-in failed, and only then is the error looked at.
        if (user) {
            screen->routeByRole(user);
            return;
        }
        // The same words for every refusal, so the alert never tells which accounts exist;
        // but a store that did not answer, or a password that was never sent for want of a
        // secure connection, says nothing about the password, and the alert says what it was.
        static const QStringList notAnswered{
            QStringLiteral("network"),       QStringLiteral("timeout"),
            QStringLiteral("unavailable"),   QStringLiteral("too_many_requests"),
            QStringLiteral("clear_text"),    QStringLiteral("untrusted_server"),
            QStringLiteral("not_configured")};
        // With the code "timeout" the alert shows the error's own text. A code outside the list
        // gets the fixed sentence, so a new code for a store that can't be reached has to be added
        // to the list, or the user is told the password was wrong.
        auto* alert = new AlertView("Login Failed",
                                    notAnswered.contains(error.code())
                                        ? error.userInfo().value("error").toString()
                                        : "Incorrect username or password.",
                                    nullptr, "ok");
        alert->show();
    });
}

void LogInViewController::signUpPressed()
{
    performSegue("toSignUp", this);
}

void LogInViewController::dismissKeyboard()
{
    endEditing();
}

// A role that is missing or matches none of the three leads to the role chooser, so someone who
// signed up but left before choosing can still finish.
QString LogInViewController::segueForUser(const Record& user)
{
    const auto role = user.text(Key::role);
    if (role == Role::Teacher) {
        return "toTeacherHome";
    }
    if (role == Role::Student) {
        return "toStudentHome";
    }
    if (role == Role::Parent) {
        return "toParentHome";
    }
    return "toChooseRole";
}

void LogInViewController::routeByRole(const Record& user)
{
    performSegue(segueForUser(user), this);
}

void LogInViewController::textFieldDidBeginEditing(TextField* textField)
{
    // An empty placeholder clears the hint while the user is in the field, even before anything is
    // typed.
    textField->setAttributedPlaceholder(QString(), Palette::white());
}

void LogInViewController::textFieldDidEndEditing(TextField* textField)
{
    // The hint comes back only if the field was left empty; otherwise it stays blank behind the
    // text.
    textField->setAttributedPlaceholder(
        textField->text().isEmpty() ? placeholderFor(textField) : QString(), Palette::white());
}

QString LogInViewController::placeholderFor(const TextField* textField) const
{
    // Every field other than the user name's is taken for the password, so a third field would
    // need a case of its own.
    return textField == usernameTextField ? "email" : "password";
}
