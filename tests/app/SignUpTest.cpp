/*
 * Drives the sign-up screen against a running TestServer and checks both sides of it: entries
 * refused on the spot with an alert, and accounts that are stored and lead to role choice. Tests
 * reach the screen through openSignUp, enter texts with fill, tap, and then look at the screen,
 * the session and the stored record. The session of ObjectStore::shared() is common to the app and
 * to the server helper, so an account made by a test also signs the app in until it is logged out.
 * Several tests use just that to give the screen a session it did not start.
 */
#include "AppHarness.h"
#include "TestServer.h"
#include "app/LogInViewController.h"
#include "app/SignUpViewController.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Palette.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"

#include <gtest/gtest.h>

namespace {

// The log-in screen, then the sign-up screen, as a new user reaches it.
SignUpViewController* openSignUp(AppHarness& app)
{
    // Gives null when either screen fails to appear, so each caller asserts on the result before
    // using it. The launch must find no session, or the app would route on from log-in.
    auto* logIn = app.launch();
    if (!logIn || !app.waitForScreen("LogIn")) {
        return nullptr;
    }
    AppHarness::tap(logIn->signUpButton);
    if (!app.waitForScreen("SignUp")) {
        return nullptr;
    }
    return app.screenAs<SignUpViewController>();
}

void fill(SignUpViewController* signUp, const QString& email, const QString& name,
          const QString& password, const QString& confirmation)
{
    const QList<QPair<TextField*, QString>> entries{
        {signUp->usernameTextField, email},
        {signUp->nameTextField, name},
        {signUp->passwordTextField, password},
        {signUp->confirmPasswordTextField, confirmation}};
    for (const auto& [field, text] : entries) {
        // An empty text leaves the field untouched, as a user does who skips it.
        if (!text.isEmpty()) {
            AppHarness::typeInto(field, text);
        }
    }
}

// Looks the user up as another signed-in user would.
Record findUser(TestServer& server, const QString& username)
{
    // Uses the session that is open, or else signs up a "lookup" account and leaves it signed in.
    // A test must therefore check that no session exists before it calls this, not after.
    const auto session = ObjectStore::shared().sessionUser();
    if (!session) {
        server.signUp("lookup@school.org", "lookup");
    }
    const auto users = server.findAll(Query::userQuery().whereEqual(Key::username, username));
    // An empty Record counts as false, so callers can use the result directly as "found" or "not
    // found".
    return users.isEmpty() ? Record() : users.first();
}

const char* const emailMessage = "Please enter a valid e-mail address.";

// The address comes last and has a valid default, so the cases about name and password can leave
// it out and fail on their own rule alone.
struct ValidationCase
{
    const char* name;
    const char* fullName;
    const char* password;
    const char* confirmation;
    const char* alertTitle;
    const char* email = "ann@school.org";
};

class SignUpValidation : public ::testing::TestWithParam<ValidationCase>
{
protected:
    TestServer server;
    AppHarness app;
};

// The rules run in a fixed order: name, password length, confirmation, address. The case with an
// empty name, "abc" and "xyz" breaks the first three at once, and only the name is reported.
TEST_P(SignUpValidation, RefusesLocallyWithTheFirstFailingRule)
{
    const auto& c = GetParam();
    auto* signUp = openSignUp(app);
    ASSERT_NE(signUp, nullptr);
    fill(signUp, c.email, c.fullName, c.password, c.confirmation);
    AppHarness::tap(signUp->signUpButton);

    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), c.alertTitle);
    // The reason stands in the title and the message stays empty, unlike in the log-in alert.
    EXPECT_EQ(alert->message(), "");
    EXPECT_EQ(alert->buttonTitles(), QStringList{"Ok"});
    alert->pressButton("Ok");
    // Leaves time for an unwanted change of screen before the test concludes that there was none.
    AppHarness::settle();
    EXPECT_EQ(app.visibleScreenName(), "SignUp");
    // Nothing went to the store: no session and no account.
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
    // Must come after the session check, because the lookup opens a session of its own.
    EXPECT_FALSE(findUser(server, c.email));
}

// The limit lies between "abc", refused with 3 characters, and "abcd", which passes on to the next
// rule. The confirmation is compared with regard to case, so "ABCD" does not match "abcd". The
// address is not trimmed: one blank at the end is enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Rules, SignUpValidation,
    ::testing::Values(
        ValidationCase{"emptyNameAndShortPassword", "", "abc", "xyz", "Please enter your name."},
        ValidationCase{"emptyName", "", "abcd", "abcd", "Please enter your name."},
        ValidationCase{"threeCharacters", "Ann Lee", "abc", "abc",
                       "Password must be of length 4 or greater."},
        ValidationCase{"emptyPassword", "Ann Lee", "", "",
                       "Password must be of length 4 or greater."},
        ValidationCase{"confirmationDiffersInCase", "Ann Lee", "abcd", "ABCD",
                       "Password doesn't match."},
        ValidationCase{"confirmationDiffers", "Ann Lee", "abcdef", "abcdeg",
                       "Password doesn't match."},
        // Checked last, so that the rules above keep their order.
        ValidationCase{"emptyEmail", "Ann Lee", "abcd", "abcd", emailMessage, ""},
        ValidationCase{"noAt", "Ann Lee", "abcd", "abcd", emailMessage, "ann.school.org"},
        ValidationCase{"noDomain", "Ann Lee", "abcd", "abcd", emailMessage, "ann@"},
        ValidationCase{"domainWithoutDot", "Ann Lee", "abcd", "abcd", emailMessage, "ann@school"},
        ValidationCase{"twoAts", "Ann Lee", "abcd", "abcd", emailMessage, "ann@home@school.org"},
        ValidationCase{"blankInside", "Ann Lee", "abcd", "abcd", emailMessage,
                       "ann lee@school.org"},
        ValidationCase{"trailingBlank", "Ann Lee", "abcd", "abcd", emailMessage,
                       "ann@school.org "}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Entries at the edge of what is allowed, to be stored exactly as they stand.
struct AcceptedCase
{
    const char* name;
    const char* fullName;
    const char* password;
};

class SignUpAccepted : public ::testing::TestWithParam<AcceptedCase>
{
protected:
    TestServer server;
    AppHarness app;
};

TEST_P(SignUpAccepted, StoresTheAccountAsTypedAndGoesToRoleChoice)
{
    const auto& c = GetParam();
    auto* signUp = openSignUp(app);
    ASSERT_NE(signUp, nullptr);
    fill(signUp, "ann@school.org", c.fullName, c.password, c.password);
    AppHarness::tap(signUp->signUpButton);

    // The session is read only after this wait, since the sign-up is answered asynchronously.
    ASSERT_TRUE(app.waitForScreen("ChooseRole")) << app.visibleScreenName().toStdString();
    const auto user = ObjectStore::shared().sessionUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user.username(), "ann@school.org");
    // Fetched again from the server, so the checks see what was stored and not what the client
    // still holds.
    const auto stored = server.reload(user);
    EXPECT_EQ(stored.text(Key::fullName), QString::fromUtf8(c.fullName));
    // The test enters no points, so the zero must come from the app's own sign-up.
    EXPECT_EQ(stored.value(Key::points), QVariant(0));
    // The role has to be missing until the next screen sets it.
    EXPECT_FALSE(stored.has(Key::role));

    // The password typed is the account's password.
    server.logOut();
    // The log-out comes first, so that the success must come from the password and not from the
    // open session.
    EXPECT_TRUE(server.logIn("ann@school.org", c.password));
}

// "abcd" is just long enough. A name of three blanks is not empty and so passes, and the blanks
// around " Ann Lee " are kept. "sécret" takes a character outside ASCII through sign-up and
// log-in.
INSTANTIATE_TEST_SUITE_P(Accounts, SignUpAccepted,
                         ::testing::Values(AcceptedCase{"fourCharacters", "Ann Lee", "abcd"},
                                           AcceptedCase{"nameOfBlanks", "   ", "secret1"},
                                           AcceptedCase{"untrimmedName", " Ann Lee ", "sécret"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

class SignUpTest : public ::testing::Test
{
protected:
    TestServer server;
    AppHarness app;
};

TEST_F(SignUpTest, FieldsHaveTheirPlaceholders)
{
    auto* signUp = openSignUp(app);
    ASSERT_NE(signUp, nullptr);
    app.screenshot("signup");
    EXPECT_EQ(signUp->usernameTextField->placeholder(), "email");
    EXPECT_EQ(signUp->nameTextField->placeholder(), "full name");
    EXPECT_EQ(signUp->passwordTextField->placeholder(), "password");
    EXPECT_EQ(signUp->confirmPasswordTextField->placeholder(), "confirm password");
    EXPECT_EQ(signUp->confirmPasswordTextField->placeholderColor(), Palette::white());

    // Tapping clears the placeholder, and leaving the field empty brings it back.
    AppHarness::tap(signUp->nameTextField);
    EXPECT_EQ(signUp->nameTextField->placeholder(), "");
    signUp->dismissKeyboard();
    EXPECT_EQ(signUp->nameTextField->placeholder(), "full name");
}

TEST_F(SignUpTest, TakenEmailShowsTheStoresMessageAndStays)
{
    server.signUp("ann@school.org", "secret1", {{Key::fullName, "Ann Lee"}});
    // The account has to exist without its session, because with a session the sign-up button does
    // nothing.
    server.logOut();

    auto* signUp = openSignUp(app);
    ASSERT_NE(signUp, nullptr);
    fill(signUp, "ann@school.org", "Another Ann", "secret2", "secret2");
    AppHarness::tap(signUp->signUpButton);

    auto* alert = AppHarness::waitForAlert();
    ASSERT_NE(alert, nullptr);
    // The store's own words, whatever they are; never one of the local messages.
    EXPECT_FALSE(alert->title().isEmpty());
    // This is the title of the log-in alert, which must not be reused for a refused sign-up.
    EXPECT_NE(alert->title(), "Login Failed");
    EXPECT_EQ(alert->message(), "");
    EXPECT_EQ(alert->buttonTitles(), QStringList{"Ok"});
    // Copied before the button is pressed, as the alert may not outlive its dismissal.
    const auto shownTitle = alert->title();
    alert->pressButton("Ok");
    AppHarness::settle();

    EXPECT_EQ(app.visibleScreenName(), "SignUp");
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
    EXPECT_EQ(signUp->usernameTextField->text(), "ann@school.org");
    EXPECT_EQ(signUp->nameTextField->text(), "Another Ann");

    // The same refusal as the store gives it to any client.
    StoreError error;
    bool finished = false;
    // The same user name is sent straight to the store, past the screen, with another password and
    // no keys, so only the name can cause the refusal. The callback writes to local variables,
    // which is why the test waits for it before going on.
    ObjectStore::shared().signUpUser("ann@school.org", "secret3", {}, [&](bool, StoreError e) {
        error = e;
        finished = true;
    });
    ASSERT_TRUE(AppHarness::waitUntil([&] { return finished; }));
    EXPECT_EQ(error.code(), "username_taken");
    EXPECT_EQ(shownTitle, "That e-mail is already taken.");
    // Together with the line above, this ties the alert both to the fixed wording and to the text
    // that the store's error carries.
    EXPECT_EQ(shownTitle, error.userInfo().value("error").toString());
}

TEST_F(SignUpTest, ASecondTapWhileSigningUpSendsNothing)
{
    auto* signUp = openSignUp(app);
    ASSERT_NE(signUp, nullptr);
    fill(signUp, "ann@school.org", "Ann Lee", "secret1", "secret1");
    AppHarness::tap(signUp->signUpButton);
    // Follows at once, before the first request has led to another screen. A second request would
    // meet the account just made and be refused as taken.
    AppHarness::tap(signUp->signUpButton);

    ASSERT_TRUE(app.waitForScreen("ChooseRole"));
    AppHarness::settle();
    // No "taken" refusal from a second request, and one role choice.
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(app.window()->presentedViewControllers().size(), 2);
}

TEST_F(SignUpTest, PressingAgainWithASessionDoesNothing)
{
    auto* signUp = openSignUp(app);
    ASSERT_NE(signUp, nullptr);
    // Signs in only once the sign-up screen is up. Done before the launch, it would have made the
    // app leave log-in by itself.
    server.signUp("bob@school.org", "secret1", {{Key::fullName, "Bob"}});

    fill(signUp, "ann@school.org", "Ann Lee", "secret1", "secret1");
    AppHarness::tap(signUp->signUpButton);
    AppHarness::settle();
    EXPECT_EQ(app.visibleScreenName(), "SignUp");
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    // Bob is still signed in, so the tap neither replaced nor ended the session.
    EXPECT_EQ(ObjectStore::shared().sessionUser().username(), "bob@school.org");
    // The lookup runs under Bob's session, so it adds no account of its own.
    EXPECT_FALSE(findUser(server, "ann@school.org"));
}

TEST_F(SignUpTest, GoingToLogInEndsTheSessionFirst)
{
    auto* signUp = openSignUp(app);
    ASSERT_NE(signUp, nullptr);
    // Gives the screen a session to end. It has no role, so if it survived, log-in would route on
    // to role choice.
    server.signUp("ann@school.org", "secret1", {{Key::fullName, "Ann Lee"}});
    ASSERT_TRUE(ObjectStore::shared().sessionUser());

    AppHarness::tap(signUp->logInButton);
    ASSERT_TRUE(app.waitForScreen("LogIn"));
    EXPECT_FALSE(ObjectStore::shared().sessionUser());
    // Routing on a leftover session could come a moment after the screen appears, so the screen is
    // checked again after things have settled.
    AppHarness::settle();
    EXPECT_EQ(app.visibleScreenName(), "LogIn"); // nobody to route on
}

} // namespace
