/*
 * Exercises the kit's controls one by one through setters and simulated mouse and key input, then
 * reads back their state. PlaceholderScreen and PointsPicker stand in for an app's delegates and
 * log what they are told. For the switch and the picker the tests keep two paths apart: a change
 * made by code is silent, while one made by the user is reported. The label tests compare the text
 * that is shown with the text that was set, as the two differ when space runs out.
 */
#include "kit/Button.h"
#include "kit/DatePicker.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/PickerView.h"
#include "kit/PickerViewDataSource.h"
#include "kit/PickerViewDelegate.h"
#include "kit/Switch.h"
#include "kit/TextField.h"
#include "kit/TextFieldDelegate.h"
#include "kit/ViewController.h"

#include <QDateTimeEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The log-in screen's placeholder rule: gone while editing, back when left empty.
class PlaceholderScreen : public ViewController, public TextFieldDelegate
{
public:
    PlaceholderScreen()
    {
        email = new TextField(this);
        password = new TextField(this);
        // Below the email field, which covers y 0 to 40, so a click on one field cannot hit the
        // other.
        password->setGeometry(0, 50, 200, 40);
        for (TextField* field : {email, password}) {
            field->setDelegate(this);
            field->resize(200, 40);
        }
        // A tap outside the fields ends the edit, which in turn calls textFieldDidEndEditing().
        setBackgroundTapHandler([this] { endEditing(); });
    }
    void textFieldDidBeginEditing(TextField* field) override
    {
        events.append("begin");
        field->setPlaceholder("");
    }
    void textFieldDidEndEditing(TextField* field) override
    {
        events.append("end");
        field->setAttributedPlaceholder(field->text().isEmpty() ? "email" : "", Qt::white);
    }
    bool textFieldShouldReturn(TextField* field) override
    {
        events.append("return");
        // Giving up focus calls textFieldDidEndEditing() from in here, so "return" is logged
        // before "end".
        field->resignFirstResponder();
        return true;
    }
    TextField* email;
    TextField* password;
    QStringList events;
};

TEST(ControlsTest, TextFieldTellsItsDelegateWhenEditingBeginsAndEnds)
{
    PlaceholderScreen screen;
    // Large enough for the background tap at (300, 600), which lies clear of the fields: they end
    // at x 200 and y 90.
    screen.resize(375, 667);
    screen.show();
    screen.email->setAttributedPlaceholder("email", Qt::white, Fonts::named("Avenir Book", 16));
    // The size given to Fonts::named() counts in pixels, not points.
    EXPECT_EQ(screen.email->placeholderFont().pixelSize(), 16);

    // Without a position, mouseClick() hits the middle of the widget.
    QTest::mouseClick(screen.email, Qt::LeftButton);
    EXPECT_TRUE(screen.email->isEditing());
    EXPECT_EQ(screen.email->placeholder(), "");
    // Tapping the background ends the edit; the empty field gets its placeholder back.
    QTest::mouseClick(&screen, Qt::LeftButton, {}, QPoint(300, 600));
    EXPECT_FALSE(screen.email->isEditing());
    EXPECT_EQ(screen.email->placeholder(), "email");
    EXPECT_EQ(screen.email->placeholderColor(), QColor(Qt::white));

    // Only one field edits at a time.
    screen.events.clear();
    QTest::mouseClick(screen.email, Qt::LeftButton);
    QTest::keyClicks(screen.email, "ann@school.org");
    QTest::mouseClick(screen.password, Qt::LeftButton);
    // The email field ends its edit before the password field begins: begin (email), end (email),
    // begin (password).
    EXPECT_EQ(screen.events, QStringList({"begin", "end", "begin"}));
    EXPECT_EQ(screen.email->placeholder(), ""); // left with text: no placeholder
    QTest::keyClick(screen.password, Qt::Key_Return);
    // Skips the three events compared above.
    EXPECT_EQ(screen.events.mid(3), QStringList({"return", "end"}));
}

TEST(ControlsTest, LayerKeepsTheLookItWasGiven)
{
    QWidget field;
    Layer* layer = Layer::of(&field);
    // A second of() returns the same layer, so settings made in different places add up on one
    // object.
    EXPECT_EQ(Layer::of(&field), layer);
    layer->setBorderColor(Qt::white);
    layer->setBorderWidth(1);
    layer->setCornerRadius(2);
    layer->setMasksToBounds(true);
    EXPECT_EQ(Layer::find(&field)->borderColor(), QColor(Qt::white));
    EXPECT_EQ(layer->borderWidth(), 1.0);
    EXPECT_EQ(layer->cornerRadius(), 2.0);
    EXPECT_TRUE(layer->masksToBounds());
    // A null widget gives a null layer and does not crash.
    EXPECT_EQ(Layer::find(nullptr), nullptr);
}

TEST(ControlsTest, LabelStylesTheFirstNameInHeavyType)
{
    Label name;
    const QFont book = Fonts::named("Avenir-Book", 32);
    const QFont heavy = Fonts::named("Avenir-Heavy", 32);
    // Each run is a start, a length and a font. A later run wins where two overlap: heavy covers
    // characters 0 to 2, and book is left with 3 to 6.
    name.setAttributedText("Ann Lee", {{0, 7, book, {}}, {0, 3, heavy, {}}});
    EXPECT_EQ(name.text(), "Ann Lee");
    EXPECT_EQ(name.fontAt(2), heavy);
    EXPECT_EQ(name.fontAt(3), book);
    name.sizeToFit();
    EXPECT_GT(name.width(), 0);
    // The line must hold the heavy font as well, with one pixel of slack.
    EXPECT_GE(name.height(), QFontMetrics(heavy).height() - 1);
}

TEST(ControlsTest, ButtonShowsTheTitleAndColourOfItsState)
{
    Button button(Button::Type::Custom);
    button.setTitle("Join");
    button.setTitleColor(Qt::white);
    // Highlighted gets a colour but no title, so the two are looked up separately below.
    button.setTitleColor(Qt::gray, Button::State::Highlighted);
    button.setTitle("Selected", Button::State::Selected);
    EXPECT_EQ(button.currentTitle(), "Join");
    button.setDown(true);
    EXPECT_EQ(button.currentTitleColor(), QColor(Qt::gray));
    EXPECT_EQ(button.currentTitle(), "Join"); // no highlighted title: the normal one
    button.setDown(false);
    button.setSelected(true);
    EXPECT_EQ(button.currentTitle(), "Selected");
    button.setEnabled(false);
    // The button is still selected here: disabled takes precedence over selected.
    EXPECT_EQ(button.state(), Button::State::Disabled);
}

TEST(ControlsTest, SwitchReportsOnlyTheUsersTaps)
{
    Switch toggle;
    toggle.show();
    // Listens before setOn(), so a signal sent by that call would be counted.
    QSignalSpy changes(&toggle, &Switch::valueChanged);
    toggle.setOn(true);
    EXPECT_TRUE(toggle.isOn());
    EXPECT_EQ(changes.count(), 0);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle.isOn());
    // Stops here when no signal came, as first() on an empty list is not allowed.
    ASSERT_EQ(changes.count(), 1);
    // The signal carries the new value: the tap turned the switch from on to off.
    EXPECT_FALSE(changes.first().first().toBool());
}

class PointsPicker : public PickerViewDataSource, public PickerViewDelegate
{
public:
    int numberOfComponentsInPickerView(PickerView*) override { return 1; }
    // Must match the number of options, because titleForRow() uses at(), which does not accept an
    // index past the end.
    int numberOfRowsInComponent(PickerView*, int) override { return 7; }
    QString titleForRow(PickerView*, int row, int) override { return options.at(row); }
    void didSelectRow(PickerView*, int row, int) override { picked.append(row); }
    QStringList options{"10", "20", "30", "40", "50", "100", "200"};
    QList<int> picked;
};

TEST(ControlsTest, PickerStartsOnTheFirstRowAndTellsOnlyUserChoices)
{
    PickerView picker;
    PointsPicker points;
    picker.setDataSource(&points);
    picker.setDelegate(&points);
    EXPECT_EQ(picker.selectedRowInComponent(0), 0);
    // The row comes first, then the component; row 5 is the sixth option.
    EXPECT_EQ(picker.titleForRow(5, 0), "100");
    // A selection made by code moves the picker but does not reach didSelectRow().
    picker.selectRow(4, 0, false);
    EXPECT_EQ(picker.selectedRowInComponent(0), 4);
    EXPECT_TRUE(points.picked.isEmpty());
    // Acts as the user's choice, so the delegate hears of it.
    picker.pickRow(6);
    EXPECT_EQ(picker.selectedRowInComponent(0), 6);
    EXPECT_EQ(points.picked, QList<int>{6});
    picker.selectRow(99, 0); // out of range: unchanged
    EXPECT_EQ(picker.selectedRowInComponent(0), 6);
}

// A due date may lie in another year: both date modes show the year and step it.
TEST(ControlsTest, DatePickerShowsAndChangesTheYear)
{
    for (const DatePicker::Mode mode : {DatePicker::Mode::Date, DatePicker::Mode::DateAndTime}) {
        DatePicker picker;
        picker.setMode(mode);
        picker.setDate(QDateTime(QDate(2026, 12, 30), QTime(9, 0)));
        // The editor is an inner child of the picker, found by type.
        auto* editor = picker.findChild<QDateTimeEdit*>();
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->text().contains("2026")) << editor->text().toStdString();

        editor->setCurrentSection(QDateTimeEdit::YearSection);
        // stepBy() changes the current section alone: with the year selected, 30 December 2026
        // becomes 30 December 2027.
        editor->stepBy(1);
        EXPECT_EQ(picker.date().date(), QDate(2027, 12, 30));
    }
}

// Titles and rows that do not fit end in "…", keeping their start (never cut both sides).
TEST(ControlsTest, OneLineLabelsThatDoNotFitEndInAnEllipsis)
{
    const QChar ellipsis(0x2026);
    Label title("Volcano model with baking soda, vinegar and a written report");
    // Centred text that is too wide runs over both edges, so this is the alignment where the start
    // could get lost.
    title.setTextAlignment(Qt::AlignCenter);
    title.resize(140, 30);
    const QString shown = title.shownText();
    EXPECT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
    // Without its last character, the ellipsis, the shown text must be a plain beginning of the
    // full one.
    EXPECT_TRUE(title.text().startsWith(shown.chopped(1)));
    // The ellipsis counts towards the width.
    EXPECT_LE(QFontMetrics(title.textFont()).horizontalAdvance(shown), 140);
    // Shortening affects only what is shown; text() keeps the whole title.
    EXPECT_EQ(title.text(), "Volcano model with baking soda, vinegar and a written report");
    title.resize(2000, 30);
    EXPECT_EQ(title.shownText(), title.text());

    // A styled name keeps its runs up to the cut; the ellipsis takes the last one's font.
    Label name;
    const QFont book = Fonts::named("Avenir-Book", 17);
    const QFont heavy = Fonts::named("Avenir-Heavy", 17);
    // The book run spans all 24 characters, and the heavy one its first 9, "Annabelle".
    name.setAttributedText("Annabelle Leeworthington", {{0, 24, book, {}}, {0, 9, heavy, {}}});
    name.resize(60, 30);
    const QString cut = name.shownText();
    ASSERT_TRUE(cut.endsWith(ellipsis)) << cut.toStdString();
    // At 60 pixels the cut falls inside the first name, so what is left before the ellipsis is a
    // beginning of "Annabelle".
    EXPECT_TRUE(QString("Annabelle").startsWith(cut.chopped(1))) << cut.toStdString();
}

} // namespace
