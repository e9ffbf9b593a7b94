// The toolkit's keyboard: screen order for Tab whatever order the widgets were made in,
// the first field offered on appearance, Return on the default button, and alerts that
// hold the keys while they show.

#include "kit/AlertView.h"
#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/NavigationBar.h"
#include "kit/NavigationController.h"
#include "kit/NavigationItem.h"
#include "kit/PickerView.h"
#include "kit/PickerViewDataSource.h"
#include "kit/Switch.h"
#include "kit/TextField.h"
#include "kit/ViewController.h"
#include "kit/Window.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A form made bottom-up: the button first, the lower field next, the upper field last;
// a second button sits beside the first, and one more under a cover.
class FormScreen : public ViewController
{
public:
    void viewDidLoad() override
    {
        submit = place(new Button("Submit", this), 20, 300);
        help = place(new Button("Help", this), 200, 300);
        lower = place(new TextField(this), 20, 200);
        upper = place(new TextField(this), 20, 100);
        hidden = place(new TextField(this), 20, 150);
        hidden->hide();
        covered = place(new Button("Covered", this), 20, 400);
        auto* cover = new QWidget(this);
        cover->setGeometry(0, 380, 375, 100);
        setDefaultButton(submit);
        connect(submit, &Button::clicked, this, [this] { ++submits; });
        upper->setPlaceholder("name");
    }
    template <typename Widget> Widget* place(Widget* widget, int x, int y)
    {
        widget->setGeometry(x, y, 150, 40);
        return widget;
    }
    Button* submit = nullptr;
    Button* help = nullptr;
    Button* covered = nullptr;
    TextField* upper = nullptr;
    TextField* lower = nullptr;
    TextField* hidden = nullptr;
    int submits = 0;
};

class KeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        screen = new FormScreen();
        window.setRootViewController(screen);
        window.makeKeyAndVisible();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(QTest::qWaitFor([this] { return focused() == screen->upper; }));
    }
    static QWidget* focused() { return QApplication::focusWidget(); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(focused() != nullptr ? focused() : &window, key, modifiers);
    }

    Window window;
    FormScreen* screen = nullptr;
};

TEST_F(KeyboardTest, TabFollowsTheScreenNotTheOrderOfMakingAndSkipsWhatCannotBeTapped)
{
    // The first field is offered without starting an edit: its placeholder still shows.
    EXPECT_FALSE(screen->upper->isEditing());
    QList<QWidget*> forward;
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        forward.append(focused());
    }
    EXPECT_EQ(forward,
              (QList<QWidget*>{screen->lower, screen->submit, screen->help, screen->upper}));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), screen->help);
    // Tab into a field is the start of its edit, as a tap is.
    press(Qt::Key_Tab);
    EXPECT_TRUE(screen->upper->isEditing());
}

// A pushed screen with a switch and a picker under a bar with a back and a right button:
// Tab walks the bar first, then the switch and the picker, each ringed or framed while it has
// the focus; Space flips the switch.
class ControlsScreen : public ViewController, public PickerViewDataSource
{
public:
    void viewDidLoad() override
    {
        toggle = new Switch(this);
        toggle->setGeometry(20, 100, 55, 35);
        picker = new PickerView(this);
        picker->setDataSource(this);
        picker->setGeometry(20, 200, 200, 150);
        picker->reloadAllComponents();
        navigationItem()->setRightBarButtonItem(new BarButtonItem(QStringLiteral("Save"), [] {}));
    }
    int numberOfComponentsInPickerView(PickerView*) override { return 1; }
    int numberOfRowsInComponent(PickerView*, int) override { return 5; }
    Switch* toggle = nullptr;
    PickerView* picker = nullptr;
};

TEST_F(KeyboardTest, TabReachesTheBarButtonsSwitchesAndPickersAndShowsWhereItIs)
{
    auto* stack = new NavigationController(new ViewController());
    window.setRootViewController(stack);
    auto* controls = new ControlsScreen();
    stack->pushViewController(controls, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controls->appearance() == ViewController::Appearance::Appeared; }));
    NavigationBar* bar = stack->navigationBar();
    ASSERT_NE(bar->backButton(), nullptr);
    ASSERT_NE(bar->rightButton(), nullptr);
    QWidget* column = controls->picker->findChild<QListWidget*>();
    ASSERT_NE(column, nullptr);

    QList<QWidget*> forward;
    for (int i = 0; i < 5; ++i) {
        controls->moveKeyboardFocus(true);
        forward.append(focused());
    }
    EXPECT_EQ(forward, (QList<QWidget*>{bar->backButton(), bar->rightButton(), controls->toggle,
                                        column, bar->backButton()}));
    // From the bar, Tab goes on into the screen, as from anywhere on it.
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), bar->rightButton());
    EXPECT_TRUE(static_cast<Button*>(bar->rightButton())->showsFocusRing());
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), controls->toggle);
    EXPECT_TRUE(controls->toggle->showsFocusRing());
    EXPECT_FALSE(controls->toggle->isOn());
    press(Qt::Key_Space);
    EXPECT_TRUE(controls->toggle->isOn());
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), column);
    EXPECT_FALSE(controls->toggle->showsFocusRing());
    EXPECT_TRUE(column->styleSheet().contains(":focus"));
}

TEST_F(KeyboardTest, ReturnClicksTheDefaultButtonFromAFieldAndAFocusedButtonClicksItself)
{
    QTest::keyClicks(screen->upper, "Ann");
    EXPECT_TRUE(screen->upper->isEditing()); // the first key started the edit
    press(Qt::Key_Return);
    EXPECT_EQ(screen->submits, 1);

    int helps = 0;
    QObject::connect(screen->help, &Button::clicked, [&helps] { ++helps; });
    screen->help->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(screen->submits, 1);
}

struct AlertKeyCase
{
    const char* name;
    QString cancel; // a null text: no cancel button
    QStringList others;
    Qt::Key key;
    int pressed;                  // -1: the key leaves the alert up
    bool cancelIsDefault = false; // a confirmation that deletes or logs out
};

class AlertKeys : public KeyboardTest, public ::testing::WithParamInterface<AlertKeyCase>
{
};

TEST_P(AlertKeys, ReturnPressesTheDefaultButtonAndEscapeTheCancelButton)
{
    const AlertKeyCase& c = GetParam();
    QTest::keyClicks(screen->upper, "Ann");
    auto* alert = new AlertView("Delete task?", "", nullptr, c.cancel, c.others);
    int pressed = -1;
    alert->setCallback([&pressed](AlertView*, int index) { pressed = index; });
    alert->setCancelIsDefault(c.cancelIsDefault);
    alert->show();
    EXPECT_EQ(focused(), alert);
    // The bold button is the one Return presses, and only that one.
    for (auto* button : alert->findChildren<Button*>()) {
        const bool isDefault =
            button->title() == alert->buttonTitleAtIndex(alert->defaultButtonIndex());
        EXPECT_EQ(button->titleFont().bold(), isDefault) << button->title().toStdString();
    }

    press(Qt::Key_Tab); // nothing under the alert can be reached
    EXPECT_EQ(focused(), alert);
    press(c.key);
    EXPECT_EQ(pressed, c.pressed);
    EXPECT_EQ(screen->submits, 0); // the screen's Return is not the alert's
    if (c.pressed < 0) {
        EXPECT_EQ(AlertView::visibleAlert(), alert);
        alert->pressButton(0);
    }
    // The field has the keyboard back, its edit still going.
    EXPECT_EQ(focused(), screen->upper);
    EXPECT_TRUE(screen->upper->isEditing());
    EXPECT_EQ(screen->upper->text(), "Ann");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlertKeys,
    ::testing::Values(
        AlertKeyCase{"ReturnConfirms", "No", {"Yes"}, Qt::Key_Return, 1},
        AlertKeyCase{"EscapeCancels", "No", {"Yes"}, Qt::Key_Escape, 0},
        AlertKeyCase{"ReturnKeepsWhatADeletionWouldLose", "No", {"Yes"}, Qt::Key_Return, 0, true},
        AlertKeyCase{"EscapeAlsoKeepsIt", "No", {"Yes"}, Qt::Key_Escape, 0, true},
        AlertKeyCase{"ReturnClosesALoneOk", "Ok", {}, Qt::Key_Return, 0},
        AlertKeyCase{"EscapeClosesALoneOk", QString(), {"Ok"}, Qt::Key_Escape, 0},
        AlertKeyCase{"ReturnTakesTheFirstOfSeveral", QString(), {"One", "Two"}, Qt::Key_Enter, 0},
        AlertKeyCase{
            "EscapeWithoutCancelDoesNothing", QString(), {"One", "Two"}, Qt::Key_Escape, -1}),
    [](const ::testing::TestParamInfo<AlertKeyCase>& testCase) { return testCase.param.name; });

} // namespace
