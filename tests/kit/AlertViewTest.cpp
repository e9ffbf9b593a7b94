/*
 * Drives AlertView by button title, by index and by a real mouse click, then checks what its
 * delegate heard and which alerts remain on screen. A Window exists before an alert is shown,
 * since the alert attaches to it without being told. AlertScreen logs the delegate calls as text,
 * so one list comparison checks their number, order, index and tag.
 */
#include "kit/AlertView.h"

#include "kit/AlertViewDelegate.h"
#include "kit/ViewController.h"
#include "kit/Window.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class AlertScreen : public ViewController, public AlertViewDelegate
{
public:
    void alertViewClickedButtonAtIndex(AlertView* alert, int index) override
    {
        // Both calls read the tag, so the alert must still be alive while it reports.
        calls.append(QString("clicked %1 tag %2").arg(index).arg(alert->tag()));
    }
    void alertViewDidDismissWithButtonIndex(AlertView* alert, int index) override
    {
        calls.append(QString("dismissed %1 tag %2").arg(index).arg(alert->tag()));
        // The alert is off screen when it reports its dismissal.
        stillVisible = AlertView::visibleAlerts().contains(alert);
    }
    QStringList calls;
    // Starts as true so that a dismissal that is never reported cannot pass for one reported off
    // screen.
    bool stillVisible = true;
};

TEST(AlertViewTest, ButtonsAreIndexedFromTheCancelButtonAndReportedWithTheTag)
{
    Window window;
    AlertScreen screen;
    struct Case
    {
        QString press;
        int index;
    };
    for (const Case& c : {Case{"No", 0}, Case{"Yes", 1}, Case{"Maybe", 2}}) {
        // Leaves just this round's two calls to compare.
        screen.calls.clear();
        // "No" comes first as the cancel button and takes 0; the others follow from 1, so "Maybe",
        // second in their list, is 2.
        auto* alert = new AlertView("Delete task?", "", &screen, "No", {"Yes", "Maybe"});
        alert->setTag(7);
        // No button has index -1, so the check below fails if the callback is not called.
        int callbackIndex = -1;
        alert->setCallback([&callbackIndex](AlertView*, int index) { callbackIndex = index; });
        alert->show();

        AlertView* shown = AlertView::visibleAlert();
        // Stops the test here, as the next lines use the pointer.
        ASSERT_EQ(shown, alert);
        EXPECT_EQ(shown->title(), "Delete task?");
        EXPECT_EQ(shown->buttonTitles(), QStringList({"No", "Yes", "Maybe"}));
        EXPECT_EQ(shown->parentWidget(), &window);
        EXPECT_TRUE(shown->pressButton(c.press));

        EXPECT_EQ(screen.calls, QStringList({QString("clicked %1 tag 7").arg(c.index),
                                             QString("dismissed %1 tag 7").arg(c.index)}))
            << c.press.toStdString();
        EXPECT_EQ(callbackIndex, c.index);
        EXPECT_FALSE(screen.stillVisible);
        EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    }
}

TEST(AlertViewTest, WithoutCancelButtonTheOtherButtonsStartAtZero)
{
    Window window;
    AlertScreen screen;
    // A null title means no cancel button: "One" moves down to 0 and "Two" to 1.
    auto* alert = new AlertView("Pick", "", &screen, QString(), {"One", "Two"});
    alert->show();
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    alert->pressButton(1);
    // The tag is 0 when setTag() was not called.
    EXPECT_EQ(screen.calls.first(), "clicked 1 tag 0");
}

TEST(AlertViewTest, TappingAButtonOnScreenAnswersAndRemovesTheAlert)
{
    Window window;
    window.show();
    AlertScreen screen;
    // QPointer turns null when the alert is deleted, which the last check relies on.
    QPointer<AlertView> alert =
        new AlertView("Login Failed", "Incorrect username or password.", &screen, "ok");
    alert->show();
    EXPECT_EQ(alert->message(), "Incorrect username or password.");
    QWidget* okButton = nullptr;
    for (QWidget* child : alert->findChildren<QWidget*>()) {
        if (auto* button = qobject_cast<QAbstractButton*>(child);
            button && button->text() == "ok") {
            okButton = button;
        }
    }
    ASSERT_NE(okButton, nullptr);
    QTest::mouseClick(okButton, Qt::LeftButton);
    EXPECT_EQ(screen.calls, QStringList({"clicked 0 tag 0", "dismissed 0 tag 0"}));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    QTest::qWait(1);
    // A deleteLater() may still be pending after plain event processing, so deferred deletions are
    // sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alert.isNull());
}

TEST(AlertViewTest, AlertsStackAndAGoneDelegateIsNotCalled)
{
    Window window;
    // On the heap, so that it can be deleted while its two alerts are still up.
    auto* screen = new AlertScreen;
    auto* first = new AlertView("First", "", screen, "ok");
    auto* second = new AlertView("Second", "", screen, "ok");
    first->show();
    second->show();
    // Oldest first; visibleAlert() is the last of the list.
    EXPECT_EQ(AlertView::visibleAlerts(), QList<AlertView*>({first, second}));
    EXPECT_EQ(AlertView::visibleAlert(), second);
    delete screen;
    second->pressButton(0); // must not reach the deleted screen
    EXPECT_EQ(AlertView::visibleAlert(), first);
    // An unknown title returns false and leaves the alert up, so button 0 can still dismiss it.
    EXPECT_FALSE(first->pressButton("Cancel"));
    first->pressButton(0);
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
}

} // namespace
