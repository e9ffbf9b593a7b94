#pragma once

#include "TestServer.h"
#include "kit/NavigationController.h"
#include "kit/Window.h"
#include "model/Record.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class ParentHomeViewController;
class TextFieldPopUp;

// The parent's workspace against a real store: children and a parent with accounts, the
// parent signed in, and the parent home as the root of a stack in a shown window, with
// the app's segue table and timers running fast.
class ParentWorkspace : public ::testing::Test
{
protected:
    static inline const QString parentEmail = QStringLiteral("pat@home.org");
    static inline const QString password = QStringLiteral("secret-pass");

    void SetUp() override;
    void TearDown() override;

    // A student who named namedParent at role choice, with a stored picture of that
    // colour when one is given. The child becomes the session user.
    Record signUpChild(const QString& email, const QString& fullName,
                       const QString& namedParent = parentEmail, const QColor& picture = {});
    // The parent, who becomes the session user and stays signed in.
    Record signUpParent(const QString& fullName = QStringLiteral("Pat Doyle Smith"));
    void link(const Record& parent, const Record& child);
    QList<Record> linksOf(const Record& parent);

    // The home as routing opens it, for the session user, once its children are known.
    ParentHomeViewController* openHome();
    // The grid's item labels, in order.
    QStringList itemLabels() const;
    // Taps "Add Child" and returns the pop-up it opened.
    TextFieldPopUp* openAddChild();
    // Types the e-mail and presses the pop-up's button.
    static void submit(TextFieldPopUp* popUp, const QString& email);
    // The pop-up's answer: the error line's text, or "success" for the success mark.
    static QString waitForAnswer(TextFieldPopUp* popUp);

    static QByteArray png(const QColor& colour);

    TestServer server;
    Record parent;
    std::unique_ptr<Window> window;
    NavigationController* stack = nullptr;
    ParentHomeViewController* home = nullptr;
};
