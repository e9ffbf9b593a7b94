/*
 * Makes kit controls, asks Qt for the accessible interface of each through one helper and compares
 * role, name, description and actions with what a person would expect. The parameterized test
 * covers role and name: each case brings a factory and the expected answers, so a new control
 * needs only a new entry. The separate tests cover what one entry cannot hold: a name that changes
 * later, a press through the action interface, descriptions, and the order in which a shown table
 * lists its children.
 */
#include "kit/Accessibility.h"

#include "QtPrinters.h"
#include "kit/AlertView.h"
#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/NavigationBar.h"
#include "kit/NavigationItem.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "kit/TableViewDataSource.h"
#include "kit/TextField.h"
#include "kit/TextView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// What a screen reader (and the end-to-end road, which reads the same tree) is told about
// the kit's controls: each has a role and a name that says what it is, with no screen
// having to name it.

namespace {

// Installs on each call, so that a test works alone or in any order. The interface belongs to Qt's
// accessibility cache and lives no longer than its widget: callers must not delete it or keep it
// past the widget.
QAccessibleInterface* accessible(QWidget* widget)
{
    Accessibility::install();
    return QAccessible::queryAccessibleInterface(widget);
}

// The case holds a factory instead of a finished widget because a widget needs a running
// QApplication and a parent, and both are at hand only inside the test body.
struct ControlCase
{
    // Becomes the end of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    // Must hand `parent` on to the widget, since nothing else deletes it.
    std::function<QWidget*(QWidget* parent)> make;
    QAccessible::Role role;
    // Compared exactly, capitals and punctuation included.
    QString accessibleName;
};

class AccessibleControlTest : public ::testing::TestWithParam<ControlCase>
{
};

// The screen is never shown, so role and name must be right for a control that was only built. The
// screen sits on the stack and deletes the control, and with it the interface, when the test ends.
TEST_P(AccessibleControlTest, HasTheRoleAndNameAPersonWouldLookFor)
{
    QWidget screen;
    QWidget* control = GetParam().make(&screen);
    QAccessibleInterface* face = accessible(control);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), GetParam().role);
    EXPECT_EQ(face->text(QAccessible::Name), GetParam().accessibleName);
}

// Returns a plain QWidget so that it can serve directly as a case's factory; the test that needs
// the row's own methods casts it back.
QWidget* subtitleRow(QWidget* parent)
{
    auto* row = new TableViewCell(TableViewCell::Style::Subtitle, {}, parent);
    row->textLabel()->setText("Read chapter 3");
    row->detailTextLabel()->setText("Due: 05/01");
    return row;
}

INSTANTIATE_TEST_SUITE_P(
    Kit, AccessibleControlTest,
    ::testing::Values(
        ControlCase{"LabelByItsText", [](QWidget* p) { return new Label("Class code: ABCDE", p); },
                    QAccessible::StaticText, "Class code: ABCDE"},
        ControlCase{"FieldByItsPlaceholder",
                    [](QWidget* p) {
                        auto* field = new TextField(p);
                        // The placeholder is lower case but the expected name is "Email": the name
                        // starts with a capital whatever the placeholder does.
                        field->setAttributedPlaceholder("email", Qt::white);
                        return field;
                    },
                    QAccessible::EditableText, "Email"},
        // The log-in screens clear the placeholder while the field is edited.
        ControlCase{"FieldKeepsItsNameWhileEdited",
                    [](QWidget* p) {
                        auto* field = new TextField(p);
                        field->setAttributedPlaceholder("password", Qt::white);
                        // The empty text comes second on purpose: the name must still come from
                        // the earlier "password", not turn empty with it.
                        field->setAttributedPlaceholder("", Qt::white);
                        return field;
                    },
                    QAccessible::EditableText, "Password"},
        ControlCase{"FieldNamedByItsScreenKeepsThatName",
                    [](QWidget* p) {
                        auto* field = new TextField(p);
                        // Set before the placeholder, so the case fails if a later placeholder
                        // overwrites a name given explicitly.
                        field->setAccessibleName("Class code");
                        field->setPlaceholder("e.g. ABCDE");
                        return field;
                    },
                    QAccessible::EditableText, "Class code"},
        ControlCase{"TextViewByItsPlaceholder",
                    [](QWidget* p) {
                        auto* view = new TextView(p);
                        view->setPlaceholder("Description");
                        return view;
                    },
                    QAccessible::EditableText, "Description"},
        ControlCase{"ButtonByItsTitle", [](QWidget* p) { return new Button("Log In", p); },
                    QAccessible::Button, "Log In"},
        ControlCase{"RowByItsMainThenDetailText", subtitleRow, QAccessible::ListItem,
                    "Read chapter 3, Due: 05/01"},
        // A default row hides its detail label: only what shows is read.
        ControlCase{"RowWithoutDetailByItsMainText",
                    [](QWidget* p) {
                        auto* row = new TableViewCell(TableViewCell::Style::Default, {}, p);
                        row->textLabel()->setText("Join Class");
                        // Given a text although the style does not show it; a name built from both
                        // labels without a look at visibility would read "Join Class, hidden".
                        row->detailTextLabel()->setText("hidden");
                        return row;
                    },
                    QAccessible::ListItem, "Join Class"},
        ControlCase{"AlertByItsTitle",
                    [](QWidget* p) {
                        auto* alert = new AlertView("Mark Complete?", "Are you sure?", nullptr,
                                                    "No", {"Yes"});
                        // The alert is made without a parent, so it is put under the screen here
                        // to be deleted with it. Its message is left out of the expected name and
                        // is checked as the description in a test of its own.
                        alert->setParent(p);
                        return alert;
                    },
                    QAccessible::AlertMessage, "Mark Complete?"}),
    [](const ::testing::TestParamInfo<ControlCase>& control) { return control.param.name; });

// The interface is fetched once, before the text changes, so the name has to be worked out when
// asked for and not kept from the first query.
TEST(AccessibilityTest, ARowsNameFollowsItsTextsAndPressingItIsATap)
{
    QWidget screen;
    auto* row = static_cast<TableViewCell*>(subtitleRow(&screen));
    QAccessibleInterface* face = accessible(row);
    row->textLabel()->setText("Write an essay");
    EXPECT_EQ(face->text(QAccessible::Name), "Write an essay, Due: 05/01");

    QSignalSpy taps(row, &TableViewCell::tapped);
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    // Stops the test here if the press is not offered, since the counts below would then say
    // nothing about taps.
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps.count(), 1);

    // The action is called directly, with no mouse event that Qt would hold back from a disabled
    // widget, so the row's interface has to check the state itself. The count stays at 1 from the
    // first press.
    row->setEnabled(false);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps.count(), 1) << "a disabled row is not pressed";
}

TEST(AccessibilityTest, AlertIsDescribedByItsMessage)
{
    auto* alert =
        new AlertView("Log out", "Are you sure you want to log out?", nullptr, "No", {"Yes"});
    // No parent takes this alert, so the pointer deletes it, also when an expectation fails.
    std::unique_ptr<AlertView> owner(alert);
    EXPECT_EQ(accessible(alert)->text(QAccessible::Description),
              "Are you sure you want to log out?");
}

TEST(AccessibilityTest, TheBarsAddAndBackButtonsSayWhatTheyDo)
{
    NavigationBar bar;
    NavigationItem item;
    item.setRightBarButtonItem(new BarButtonItem(
        BarButtonItem::SystemItem::Add, [] {}, &item));
    // The last text, "Home", is expected as the back button's description, while its name stays
    // "Back": the listener hears the action first and then where it leads.
    bar.showItem(&item, "Tasks", "Home");
    ASSERT_NE(bar.rightButton(), nullptr);
    ASSERT_NE(bar.backButton(), nullptr);
    EXPECT_EQ(accessible(bar.rightButton())->text(QAccessible::Name), "Add");
    EXPECT_EQ(accessible(bar.backButton())->text(QAccessible::Name), "Back");
    EXPECT_EQ(accessible(bar.backButton())->text(QAccessible::Description), "Home");
}

// Two sections, the first with one row, the second with two.
class Sections : public TableViewDataSource
{
public:
    int numberOfSectionsInTableView(TableView*) override { return 2; }
    // Section 0 gives 1 row and section 1 gives 2, so a mix-up of the sections shows in the number
    // of rows too.
    int numberOfRowsInSection(TableView*, int section) override { return section + 1; }
    TableViewCell* cellForRowAtIndexPath(TableView*, const IndexPath& path) override
    {
        auto* cell = new TableViewCell();
        // Puts the position in the text, so that the names read back show the order: section 1,
        // row 0 becomes "row 1.0".
        cell->textLabel()->setText(QString("row %1.%2").arg(path.section).arg(path.row));
        return cell;
    }
    QString titleForHeaderInSection(TableView*, int section) override
    {
        return section == 0 ? "Claimed Reward" : "Wants Reward";
    }
};

// A screen reader walks the children in order: each header must come before its rows, so
// that a row is heard under the section it belongs to, also after a reload that reuses them.
TEST(AccessibilityTest, ATableReadsEachHeaderBeforeItsRows)
{
    Accessibility::install(); // before the widgets, as the app's Window does
    TableView table;
    table.resize(375, 400);
    Sections sections;
    table.setDataSource(&sections);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // The first round reads the table after one explicit reload, the second after another on top
    // of it, when children of the earlier round may still be there and could upset the order.
    for (int reload = 0; reload < 2; ++reload) {
        table.reloadData();
        // Reaches the widget that holds the rows through the parent of the first one. It is looked
        // up again in each round, as a reload may change the cells.
        QAccessibleInterface* canvas =
            accessible(table.cellForRowAtIndexPath({0, 0})->parentWidget());
        QStringList read;
        for (int i = 0; i < canvas->childCount(); ++i) {
            QAccessibleInterface* child = canvas->child(i);
            const QString name = child->text(QAccessible::Name);
            // Hidden or nameless children are passed over, so the check concerns only what would
            // be heard.
            if (!child->state().invisible && !name.isEmpty()) {
                read.append(name);
            }
        }
        // Compares the whole list, so a header read twice, a missing row or a stray extra name
        // fails as well as a wrong order.
        EXPECT_EQ(read,
                  QStringList({"Claimed Reward", "row 0.0", "Wants Reward", "row 1.0", "row 1.1"}))
            << "reload " << reload;
    }
}

} // namespace
