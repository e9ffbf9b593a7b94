#include "teacher/TeacherHomeViewController.h"

#include "kit/AlertView.h"
#include "kit/BarButtonItem.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/NavigationItem.h"
#include "kit/Palette.h"
#include "kit/StoryboardSegue.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "teacher/RewardsTableViewController.h"
#include "teacher/StudentListTableViewController.h"
#include "teacher/TasksTableViewController.h"
#include "views/Common.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int logOutYesIndex = 1;

// The toolkit's grouped-table background, the frame colour of the class code.
QColor groupTableViewBackgroundColor()
{
    return Palette::rgb(239, 239, 244);
}

} // namespace

TeacherHomeViewController::TeacherHomeViewController(QWidget* parent) : ViewController(parent) {}

void TeacherHomeViewController::viewDidLoad()
{
    Layer::of(this)->setBackgroundColor(Palette::white());
    classCodeLabel = new Label("Finding your class...", this);
    classCodeLabel->setTextFont(Fonts::named("Avenir Book", 24));
    classCodeLabel->setTextAlignment(Qt::AlignCenter);
    classCodeLabel->setNumberOfLines(0);
    classCodeLabel->setMinimumHeight(64);
    buildButtons();
    buildMakeClassButton();
    // In a column, so that the home fills the window whatever its size.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 60, 40, 20);
    column->setSpacing(26);
    column->addWidget(classCodeLabel);
    column->addWidget(makeClassButton);
    for (auto* button : {studentsButton, tasksButton, rewardsButton}) {
        column->addWidget(button);
    }
    column->addStretch(1);

    if (myClass) {
        showClassCode();
    } else {
        studentsButton->setEnabled(false);
        QPointer<TeacherHomeViewController> screen(this);
        findClass(
            [screen](const Record& found) {
                screen->myClass = found;
                screen->showClassCode();
            },
            [screen] {
                // Without a confirmed session the roster could not load either.
                screen->studentsButton->setEnabled(!ObjectStore::shared().sessionUser().isNull());
            });
    }
    frameClassCodeLabel();
    Common::setUpNavBar(this);
    // Asked again even with a class in hand: the stored class is the one that names
    // the screen.
    QPointer<TeacherHomeViewController> screen(this);
    const auto handedOver = myClass;
    findClass(
        [screen](const Record& found) {
            screen->myClass = found;
            screen->setTitle(found.text(Key::name));
        },
        [screen, handedOver] {
            // Role choice does not wait for the new class to be stored, so a quick
            // teacher can get here first and the look-up finds nothing: the class in
            // hand then names the screen.
            if (handedOver && screen->title() != handedOver.text(Key::name) &&
                screen->myClass == handedOver) {
                screen->setTitle(handedOver.text(Key::name));
            }
        });
    buildSettingsButton();
    updateWorkspaceButtons();
}

void TeacherHomeViewController::buildButtons()
{
    const auto make = [this](const QString& title) {
        auto* button = new Button(Button::Type::Custom, this);
        button->setTitle(title);
        button->setTitleColor(Palette::white());
        button->setTitleColor(Palette::rgb(255, 255, 255, 0.5), Button::State::Disabled);
        button->setTitleFont(Fonts::named("Avenir-Heavy", 20));
        button->setFixedHeight(64);
        Layer::of(button)->setBackgroundColor(Palette::navigationBar());
        Layer::of(button)->setCornerRadius(6);
        return button;
    };
    studentsButton = make("Students");
    tasksButton = make("Tasks");
    rewardsButton = make("Rewards");
    connect(studentsButton, &Button::clicked, this, &TeacherHomeViewController::clickedStudents);
    connect(tasksButton, &Button::clicked, this, &TeacherHomeViewController::clickedTasks);
    connect(rewardsButton, &Button::clicked, this, &TeacherHomeViewController::clickedRewards);
}

void TeacherHomeViewController::buildSettingsButton()
{
    settingsButton = new Button(Button::Type::Custom);
    settingsButton->setFixedSize(30, 30);
    settingsButton->setBackgroundImage(Images::named("settings.png"));
    settingsButton->setAccessibleName(QStringLiteral("Settings"));
    connect(settingsButton, &Button::clicked, this, &TeacherHomeViewController::goToSettings);
    navigationItem()->setRightBarButtonItem(new BarButtonItem(settingsButton));
}

void TeacherHomeViewController::frameClassCodeLabel()
{
    auto* layer = Layer::of(classCodeLabel);
    layer->setMasksToBounds(true);
    layer->setBorderColor(groupTableViewBackgroundColor());
    layer->setBorderWidth(3.0);
    layer->setCornerRadius(2.0);
}

void TeacherHomeViewController::findClass(std::function<void(const Record&)> found,
                                          std::function<void()> done)
{
    QPointer<TeacherHomeViewController> screen(this);
    const auto finish = [screen, found, done](const Record& theClass, const StoreError& error) {
        if (!screen) {
            return;
        }
        if (theClass) {
            found(theClass);
        }
        if (done) {
            done();
        }
        screen->updateWorkspaceButtons();
        if (!screen->myClass) {
            screen->showNoClass(error);
        }
    };
    const auto teacher = ObjectStore::shared().sessionUser();
    if (!teacher) {
        // The store has not confirmed the session: the class is not known, which is not
        // the same as having none.
        QMetaObject::invokeMethod(
            this,
            [finish] {
                finish(Record(), StoreError(QStringLiteral("network"),
                                            QStringLiteral("The session is not confirmed.")));
            },
            Qt::QueuedConnection);
        return;
    }
    ObjectStore::shared().findFirst(
        Query(Kind::Class).whereEqual(Key::teacher, teacher),
        [finish](Record theClass, StoreError error) { finish(theClass, error); });
}

void TeacherHomeViewController::buildMakeClassButton()
{
    makeClassButton = new Button(QStringLiteral("Make your class"), this);
    makeClassButton->setFixedHeight(40);
    connect(makeClassButton, &Button::clicked, this, &TeacherHomeViewController::makeClassPressed);
    makeClassButton->hide();
}

void TeacherHomeViewController::showNoClass(const StoreError& error)
{
    // Only a store that answered can say there is no class; a look-up that failed says
    // nothing about it, and making a second class is no way out of it.
    if (error && error.code() != QStringLiteral("not_found")) {
        classCodeLabel->setText(QStringLiteral("Your class could not be loaded."));
        return;
    }
    // A teacher whose class was never stored (an older store, or a write that failed) makes
    // it here rather than waiting for a class that will not come.
    classCodeLabel->setText(QStringLiteral("You have no class yet."));
    makeClassButton->show();
}

void TeacherHomeViewController::makeClassPressed()
{
    performSegue(QStringLiteral("toChooseRole"), this);
}

void TeacherHomeViewController::showClassCode()
{
    classCodeLabel->setText(QString("Class code: %1").arg(myClass.text(Key::classCode)));
    if (makeClassButton) {
        makeClassButton->hide();
    }
}

void TeacherHomeViewController::updateWorkspaceButtons()
{
    // The task and reward screens query and create records of the class, so they open
    // only once the class is known.
    tasksButton->setEnabled(!myClass.isNull());
    rewardsButton->setEnabled(!myClass.isNull());
}

void TeacherHomeViewController::clickedStudents()
{
    performSegue("toStudentList", this);
}

void TeacherHomeViewController::clickedTasks()
{
    performSegue("toTaskList", this);
}

void TeacherHomeViewController::clickedRewards()
{
    performSegue("toRewardsList", this);
}

void TeacherHomeViewController::goToSettings()
{
    auto* alert =
        new AlertView("Log out", "Are you sure you want to log out?", this, "No", {"Yes"});
    alert->setCancelIsDefault(true); // Return keeps the session
    alert->show();
}

void TeacherHomeViewController::alertViewClickedButtonAtIndex(AlertView*, int buttonIndex)
{
    if (buttonIndex == logOutYesIndex) {
        ObjectStore::shared().logOutUser();
        performSegue("toLogIn", this);
    }
}

void TeacherHomeViewController::logOutPressed()
{
    auto& store = ObjectStore::shared();
    if (store.sessionUser()) {
        store.logOutUser();
    }
    performSegue("toLogIn", this);
}

void TeacherHomeViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    ViewController::prepareForSegue(segue, sender);
    const auto id = segue.identifier();
    if (id != "toStudentList" && id != "toTaskList" && id != "toRewardsList") {
        return;
    }
    if (auto* tasks = segue.destinationAs<TasksTableViewController>()) {
        tasks->myClass = myClass;
    } else if (auto* rewards = segue.destinationAs<RewardsTableViewController>()) {
        rewards->myClass = myClass;
    } else if (auto* roster = segue.destinationAs<StudentListTableViewController>()) {
        roster->myClass = myClass;
    }
}
