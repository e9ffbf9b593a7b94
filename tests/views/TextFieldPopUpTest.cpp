/*
 * Exercises a pop-up with a text field and one button: its layout with and without an error line,
 * what it reports to its delegate, and how it closes. A recording delegate in the fixture keeps
 * the calls, and the tests open pop-ups over the shared screen. What the button and the backdrop
 * do depends on the state reached through disableButton, enableButton, displayErrorMessage and
 * displaySuccessAndDisappear. Closing takes two steps, leaving the screen first and being deleted
 * later, so guarded pointers are used throughout.
 */
#include "views/TextFieldPopUp.h"

#include "ScreenFixture.h"
#include "kit/Button.h"
#include "kit/ImageView.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"
#include "kit/TextField.h"
#include "views/TextFieldPopUpDelegate.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <functional>

namespace {
const double W = Window::screenBounds().width();
const double H = Window::screenBounds().height();

// The opening screen's side: records what the pop-up tells it.
class RecordingDelegate : public TextFieldPopUpDelegate
{
public:
    struct Call
    {
        TextFieldPopUp* popUp;
        qint64 index;
        QString text;
    };
    void customAlertView(TextFieldPopUp* popUp, qint64 index, const QString& text) override
    {
        calls.append({popUp, index, text});
    }
    void textFieldDidBeginEditing(TextField* field) override { editedFields.append(field); }

    // Both lists grow over the whole test, so loops that open several pop-ups clear the calls
    // before counting.
    QList<Call> calls;
    QList<TextField*> editedFields;
};

class TextFieldPopUpTest : public ScreenFixture
{
protected:
    // The result is a guarded pointer because the pop-up may delete itself. The delegate is passed
    // by address and, as a fixture member, outlives the screen and the pop-ups on it.
    QPointer<TextFieldPopUp> open(const QString& placeholder = "Enter a class code")
    {
        QPointer<TextFieldPopUp> popUp = new TextFieldPopUp(placeholder, &delegate, {"Join"});
        popUp->showInView(screen.get());
        return popUp;
    }

    static void tapBackdrop(TextFieldPopUp* popUp)
    {
        // The point is in the top left corner, outside the panel, which starts at about 62, 183 on
        // a 375 by 667 screen.
        QTest::mouseClick(popUp->backgroundButton(), Qt::LeftButton, {}, QPoint(10, 10));
    }

    // Needs all three: not deleted, still in a parent, and visible. A pop-up that has closed but
    // awaits deletion therefore counts as not open.
    static bool isOpen(const QPointer<TextFieldPopUp>& popUp)
    {
        return popUp && popUp->parentWidget() != nullptr && popUp->isVisible();
    }

    RecordingDelegate delegate;
};

TEST_F(TextFieldPopUpTest, PanelGrowsByTheErrorLineAndKeepsItsTop)
{
    struct Case
    {
        const char* name;
        QStringList errors; // shown one after another
    };
    const Case cases[] = {
        {"new pop-up", {}},
        {"one error", {"Enter a valid class code."}},
        {"second error replaces the first",
         {"Enter a valid class code.", "You're already in that class!"}},
        {"error wider than the panel",
         {"This message is far too long to fit on the small white panel at all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<TextFieldPopUp> popUp = open();
        EXPECT_EQ(popUp->geometry(), QRect(0, 0, 375, 667));
        EXPECT_EQ(popUp->backgroundButton()->geometry(), popUp->rect());
        // Typed before the errors come, to show that moving the field down doesn't lose its text.
        QTest::keyClicks(popUp->textField(), "abcde");
        for (const QString& error : c.errors) {
            popUp->displayErrorMessage(error);
        }

        // Height that the error line adds. It stays 0 without an error, and a second error must
        // replace the first, so the height counts once and not twice.
        int h = 0;
        if (c.errors.isEmpty()) {
            EXPECT_EQ(popUp->errorMessageLabel(), nullptr);
        } else {
            Label* line = popUp->errorMessageLabel();
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->text(), c.errors.last());
            // The line keeps its natural size even when wider than the panel. Its x, 125 less half
            // the width, then becomes negative and it overhangs both sides evenly.
            EXPECT_EQ(line->size(), line->sizeThatFits());
            h = line->height();
            ASSERT_GT(h, 0);
            EXPECT_EQ(line->y(), 20);
            expectNear(line->x(), 125 - line->width() / 2.0, "error line x");
        }
        const QRect panel = popUp->alertView()->geometry();
        expectNear(panel.x(), W / 2 - 125, "panel x");
        // The top doesn't depend on h: it is 333.5 - 150 = 183.5 with or without an error, so the
        // panel grows downwards.
        expectNear(panel.y(), H / 2 - 150, "panel y");
        // 130 is 20 above the field, 40 for it, a gap of 10, 40 for the button and 20 below. The
        // field and button then shift down by h, keeping these gaps.
        EXPECT_EQ(panel.size(), QSize(250, 130 + h));
        EXPECT_EQ(popUp->textField()->geometry(), QRect(30, 20 + h, 190, 40));
        EXPECT_EQ(popUp->button()->geometry(), QRect(30, 70 + h, 190, 40));
        EXPECT_EQ(popUp->textField()->text(), "abcde");
        delete popUp;
    }
}

TEST_F(TextFieldPopUpTest, ShowsOnlyInAWidget)
{
    QPointer<TextFieldPopUp> popUp =
        new TextFieldPopUp("Enter your child's email", &delegate, {"Add Child"});
    EXPECT_FALSE(popUp->isVisible());
    // showInView accepts a plain QObject, so an object that is no widget, like a null one, has to
    // leave the pop-up hidden and without a parent.
    QObject notAView;
    popUp->showInView(&notAView);
    popUp->showInView(nullptr);
    EXPECT_FALSE(popUp->isVisible());
    EXPECT_EQ(popUp->parent(), nullptr);

    auto* below = new QWidget(screen.get());
    below->setGeometry(0, 0, 375, 667);
    below->show();
    popUp->showInView(screen.get());
    EXPECT_TRUE(isOpen(popUp));
    // On top of what was there: the backdrop takes the touches.
    EXPECT_EQ(screen->childAt(5, 5), popUp->backgroundButton());
    EXPECT_EQ(popUp->button()->title(), "Add Child");
    EXPECT_EQ(popUp->textField()->placeholder(), "Enter your child's email");
}

TEST_F(TextFieldPopUpTest, ButtonReportsTheTextAsTyped)
{
    // Empty text is reported too, and blanks and capitals are kept, so any trimming or checking is
    // up to the delegate.
    const QString typed[] = {"", "  AbC d ", "kid@School.org "};
    for (const QString& text : typed) {
        SCOPED_TRACE(text.toStdString());
        delegate.calls.clear();
        QPointer<TextFieldPopUp> popUp = open();
        QTest::keyClicks(popUp->textField(), text);
        QTest::mouseClick(popUp->button(), Qt::LeftButton);
        ASSERT_EQ(delegate.calls.size(), 1);
        EXPECT_EQ(delegate.calls[0].popUp, popUp.data());
        EXPECT_EQ(delegate.calls[0].index, 0);
        EXPECT_EQ(delegate.calls[0].text, text);
        // The pop-up leaves everything after the callback to its delegate.
        EXPECT_TRUE(isOpen(popUp));
        EXPECT_TRUE(popUp->button()->isEnabled());
        delete popUp;
    }
}

TEST_F(TextFieldPopUpTest, BackdropAndButtonFollowTheStateTable)
{
    struct Case
    {
        const char* state;
        // Brings a newly opened pop-up into the state by the calls a delegate would make.
        std::function<void(TextFieldPopUp*)> reach;
        bool buttonCallsBack;
        bool backdropCloses;
    };
    // The error case disables, shows the error and enables again, so it must behave like plain
    // entry. Waiting and success both block the button and the backdrop, which keeps the pop-up in
    // place until its work is over.
    const Case cases[] = {
        {"entry", [](TextFieldPopUp*) {}, true, true},
        {"waiting", [](TextFieldPopUp* p) { p->disableButton(); }, false, false},
        {"entry with error line",
         [](TextFieldPopUp* p) {
             p->disableButton();
             p->displayErrorMessage("Error adding child :(");
             p->enableButton();
         },
         true, true},
        {"success",
         [](TextFieldPopUp* p) {
             p->disableButton();
             p->displaySuccessAndDisappear();
         },
         false, false},
    };
    // By touch, and by the keyboard from the field, which has the focus once shown: Return
    // is the button, Escape the backdrop.
    for (const bool keys : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.state) + (keys ? " (keys)" : " (touch)"));
            delegate.calls.clear();
            QPointer<TextFieldPopUp> popUp = open();
            c.reach(popUp);

            if (keys) {
                EXPECT_EQ(popUp->window()->focusWidget(), popUp->textField());
                QTest::keyClick(popUp->textField(), Qt::Key_Return);
            } else if (popUp->button()->isVisible()) {
                QTest::mouseClick(popUp->button(), Qt::LeftButton);
            }
            EXPECT_EQ(delegate.calls.size(), c.buttonCallsBack ? 1 : 0);

            // Drops the button's call, so that the check after the backdrop sees just what the
            // backdrop caused.
            delegate.calls.clear();
            if (keys) {
                QTest::keyClick(popUp->textField(), Qt::Key_Escape);
            } else {
                tapBackdrop(popUp);
            }
            // Checked straight after the tap or key: closing takes effect at once, and the
            // deletion is waited for separately below.
            EXPECT_EQ(isOpen(popUp), !c.backdropCloses);
            // The delegate is never told of a backdrop touch.
            EXPECT_TRUE(delegate.calls.isEmpty());
            if (c.backdropCloses) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return popUp.isNull(); }, 1000));
            }
            // After a close the guarded pointer is null and deleting it does nothing. In the other
            // states this frees the pop-up before the next case opens its own.
            delete popUp;
        }
    }
}

TEST_F(TextFieldPopUpTest, ErrorThenSuccessIsPictured)
{
    QPointer<TextFieldPopUp> popUp = open();
    Screenshot::save(screen.get(), "text-field-pop-up-fresh");
    QTest::keyClicks(popUp->textField(), "QWERT");
    popUp->disableButton();
    popUp->displayErrorMessage("Enter a valid class code.");
    popUp->enableButton();
    Screenshot::save(screen.get(), "text-field-pop-up-error");
    EXPECT_TRUE(popUp->button()->isEnabled());
    EXPECT_TRUE(popUp->backgroundButton()->isEnabled());
}

TEST_F(TextFieldPopUpTest, SuccessMarkGrowsHoldsThenThePopUpIsGone)
{
    // Slow enough that the hold can be observed on a busy machine.
    Timing::setSpeed(holdObservingSpeed);
    QPointer<TextFieldPopUp> popUp = open();
    popUp->displayErrorMessage("Enter a valid class code.");
    // Taken with the error line in place, so it includes that line's height. The panel must not
    // shrink when the line is hidden, and the mark is centred in this larger size.
    const QSize panel = popUp->alertView()->size();
    popUp->disableButton();
    QElapsedTimer clock;
    clock.start();
    popUp->displaySuccessAndDisappear();

    EXPECT_FALSE(popUp->textField()->isVisible());
    EXPECT_FALSE(popUp->button()->isVisible());
    EXPECT_FALSE(popUp->errorMessageLabel()->isVisible());
    EXPECT_EQ(popUp->alertView()->size(), panel);
    ImageView* mark = popUp->successImageView();
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->image().isNull());
    // Growth hasn't begun, because the event loop hasn't run since the call.
    EXPECT_EQ(mark->geometry(), QRect(0, 0, 0, 0));

    ASSERT_TRUE(QTest::qWaitFor([&] { return popUp && mark->size() == QSize(75, 75); }, 2000));
    expectNear(mark->x(), 87.5, "mark x");
    // The panel's height varies with the error line, so the middle is worked out from the saved
    // size; 37.5 is half of the mark.
    expectNear(mark->y(), panel.height() / 2.0 - 37.5, "mark y");
    Screenshot::save(screen.get(), "text-field-pop-up-success");
    EXPECT_TRUE(isOpen(popUp));

    // The pop-up leaves the screen first and is deleted afterwards, hence two waits with the time
    // checked between them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(popUp); }, 2000));
    // 0.5 s of growth and 2.0 s of hold are 500 ms at speed 5, with 450 ms accepted.
    EXPECT_GE(clock.elapsed(), atLeastMilliseconds(2.5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popUp.isNull(); }, 1000));
}

TEST_F(TextFieldPopUpTest, FieldEditingReachesThePopUpsDelegate)
{
    QPointer<TextFieldPopUp> popUp = open();
    QTest::mouseClick(popUp->textField(), Qt::LeftButton);
    // The field already has the focus when the pop-up is shown, so showing and clicking together
    // must report one start of editing, not two.
    ASSERT_EQ(delegate.editedFields.size(), 1);
    EXPECT_EQ(delegate.editedFields[0], popUp->textField());
}
} // namespace
