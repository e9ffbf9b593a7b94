/*
 * Builds the sign-up form, checks what was typed and asks the store to create the account. A press
 * of the button goes through validationMessage(), which yields the first problem as alert text or
 * an empty string; only then is the request sent, with signingUp set until the reply. Success
 * leads on to role choice, while a refusal shows the store's text and leaves the form as it was.
 * The delegate methods swap the placeholders as fields gain and lose focus.
 */
#include "app/SignUpViewController.h"

#include "app/OnboardingStyle.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/NavigationController.h"
#include "kit/Palette.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "views/Common.h"

#include <QPointer>
#include <QRegularExpression>
#include <QtDebug>

namespace {
// The alert text in validationMessage() spells out this number as well, so change both together.
constexpr int minimumPasswordLength = 4;
}

SignUpViewController::SignUpViewController(QWidget* parent) : ViewController(parent) {}

void SignUpViewController::viewDidLoad()
{
    // The screen may be shown outside a navigation stack, in which case there is no bar to hide.
    if (auto* stack = navigationController()) {
        stack->setNavigationBarHidden(true);
    }
    OnboardingStyle::applyBackground(this);
    OnboardingStyle::addLogo(OnboardingStyle::columnOf(this), 60);
    setBackgroundTapHandler([this] { dismissKeyboard(); });

    // Top of the first row. Each later control adds rowSpacing before it is placed, giving fields
    // at 170, 226, 282 and 338 and the button at 394.
    int y = 170;
    usernameTextField = OnboardingStyle::makeField(OnboardingStyle::columnOf(this), y);
    nameTextField = OnboardingStyle::makeField(OnboardingStyle::columnOf(this),
                                               y += OnboardingStyle::rowSpacing);
    passwordTextField = OnboardingStyle::makeField(OnboardingStyle::columnOf(this),
                                                   y += OnboardingStyle::rowSpacing);
    confirmPasswordTextField = OnboardingStyle::makeField(OnboardingStyle::columnOf(this),
                                                          y += OnboardingStyle::rowSpacing);
    passwordTextField->setSecureTextEntry(true);
    confirmPasswordTextField->setSecureTextEntry(true);
    // Has to run after all four fields are assigned, since placeholderFor() tells them apart by
    // comparing pointers.
    for (auto* field : fields()) {
        field->setDelegate(this);
        Common::setBorder(field, Palette::white());
        field->setAttributedPlaceholder(placeholderFor(field), Palette::white());
    }

    signUpButton = OnboardingStyle::makeButton(OnboardingStyle::columnOf(this), "Sign Up",
                                               y += OnboardingStyle::rowSpacing);
    connect(signUpButton, &Button::clicked, this, &SignUpViewController::signUpButtonPressed);
    setDefaultButton(signUpButton);

    logInButton = new Button("Have an account? Log in", OnboardingStyle::columnOf(this));
    logInButton->setTitleColor(Palette::white());
    logInButton->setGeometry(OnboardingStyle::margin, Window::screenHeight - 90,
                             Window::screenWidth - 2 * OnboardingStyle::margin, 40);
    connect(logInButton, &Button::clicked, this, &SignUpViewController::logInPressed);
}

void SignUpViewController::signUpButtonPressed()
{
    auto& store = ObjectStore::shared();
    // One account per visit: a session made here must be ended at log-in first. A
    // sign-up under way counts too, so a second tap cannot send a second request.
    if (store.sessionUser() || signingUp) {
        return;
    }
    // Checked before signingUp is set, so a rejected form leaves the button usable.
    if (const auto message = validationMessage(); !message.isEmpty()) {
        showAlert(message);
        return;
    }
    signingUp = true;
    // A new account starts with 0 points. No role is sent; that is settled on the next screen.
    const QVariantMap keys{{Key::fullName, nameTextField->text()}, {Key::points, 0}};
    // The reply may come after this screen is gone; the guarded pointer then reads null and the
    // reply is dropped.
    QPointer<SignUpViewController> screen(this);
    store.signUpUser(usernameTextField->text(), passwordTextField->text(), keys,
                     [screen](bool succeeded, StoreError error) {
                         if (!screen) {
                             return;
                         }
                         // Cleared before the outcome is looked at, so a refused sign-up can be
                         // sent again.
                         screen->signingUp = false;
                         if (succeeded) {
                             screen->performSegue("toChooseRole", screen);
                             return;
                         }
                         const auto text = error.userInfo().value("error").toString();
                         qWarning().noquote() << "Sign-up refused:" << text;
                         screen->showAlert(text);
                     });
}

// Reports one problem at a time, in the order name, password length, password match, address. With
// a name given, password "abc" and confirmation "abd", the user hears about the length first. An
// empty result means the form may be sent.
QString SignUpViewController::validationMessage() const
{
    if (nameTextField->text().isEmpty()) {
        return "Please enter your name.";
    }
    // Counted in characters as a person sees them, not in UTF-16 units.
    if (passwordTextField->text().toUcs4().size() < minimumPasswordLength) {
        return "Password must be of length 4 or greater.";
    }
    if (!passwordIsValid()) {
        return "Password doesn't match.";
    }
    if (!isEmailAddress(usernameTextField->text())) {
        return "Please enter a valid e-mail address.";
    }
    return {};
}

bool SignUpViewController::isEmailAddress(const QString& text)
{
    // The account's name is the address a parent types to find the child, so it must be
    // one: a name, one "@", and a domain with a dot, all without blanks. Taken as typed, so
    // a blank around it is refused rather than stored.
    static const QRegularExpression address(QStringLiteral(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$)"));
    return address.match(text).hasMatch();
}

// An exact comparison, so case and blanks count. Two empty fields match here; the length check
// that runs earlier is what turns them away.
bool SignUpViewController::passwordIsValid() const
{
    return passwordTextField->text() == confirmPasswordTextField->text();
}

void SignUpViewController::logInPressed()
{
    auto& store = ObjectStore::shared();
    if (store.sessionUser()) {
        store.logOutUser();
    }
    performSegue("toLogIn", this);
}

void SignUpViewController::dismissKeyboard()
{
    endEditing();
}

// Title only, with no delegate: nothing is reported back to this screen, and the alert deletes
// itself once its button is pressed.
void SignUpViewController::showAlert(const QString& title)
{
    auto* alert = new AlertView(title, QString(), nullptr, "Ok");
    alert->show();
}

void SignUpViewController::textFieldDidBeginEditing(TextField* textField)
{
    textField->setAttributedPlaceholder(QString(), Palette::white());
}

// Brings the hint back only when the field was left empty; otherwise the placeholder stays blank,
// as it was during editing.
void SignUpViewController::textFieldDidEndEditing(TextField* textField)
{
    textField->setAttributedPlaceholder(
        textField->text().isEmpty() ? placeholderFor(textField) : QString(), Palette::white());
}

// The confirmation field is the fallback, so a further field needs its own branch or it will show
// "confirm password".
QString SignUpViewController::placeholderFor(const TextField* textField) const
{
    if (textField == usernameTextField) {
        return "email";
    }
    if (textField == nameTextField) {
        return "full name";
    }
    if (textField == passwordTextField) {
        return "password";
    }
    return "confirm password";
}

// A field listed here gets the delegate, border and placeholder in viewDidLoad(). Before that
// method has made the fields, the entries are null.
QList<TextField*> SignUpViewController::fields() const
{
    return {usernameTextField, nameTextField, passwordTextField, confirmPasswordTextField};
}
