/*
 * Shows a teacher one student: picture, name, points in the teacher's class and the tasks still to
 * do. Tasks, membership and picture load separately, each writing to widgets that buildLayout must
 * have created first, so a failure of one leaves the others in place. showMember picks the
 * membership that belongs to the signed-in teacher's class; it enables the two points buttons and
 * is passed to the screens they open. student must be set before viewDidLoad, as all three loads
 * start from it.
 */
#include "teacher/StudentTeacherViewController.h"

#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/ImageView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "kit/StoryboardSegue.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "teacher/AwardPointsViewController.h"
#include "teacher/TaskViewController.h"
#include "teacher/TasksTableViewController.h"
#include "views/ChangeWatch.h"
#include "views/Common.h"
#include "views/PersonName.h"
#include "views/PointsHistoryViewController.h"
#include "views/UserPictureLoader.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

StudentTeacherViewController::StudentTeacherViewController(QWidget* parent) : ViewController(parent)
{}

void StudentTeacherViewController::viewDidLoad()
{
    // The student's tasks and points follow what the student and the parents mark.
    tasksLoader = new ListLoader(
        this, {Kind::TaskCompletion, Kind::Task},
        [this](const ListLoader::Finish& finish) { loadTasks(finish); },
        [this] {
            // The flag follows the loader before the table reloads, because the row methods read
            // it.
            tasksLoaded = tasksLoader->isLoaded();
            tableView->reloadData();
        });
    // Cleared before the first reload, so that numberOfRowsInSection answers 1 and the table shows
    // its loading row.
    tasksLoaded = false;
    uncompletedTasks.clear();
    completedTasks.clear();
    buildLayout();
    tableView->reloadData(); // the loading row
    tasksLoader->load();
    // A changed membership only moves the points, so it is watched apart from the tasks and leaves
    // their list alone. The first membership load is not started here but in viewWillAppear.
    new ChangeWatch(this, {Kind::ClassMember}, [this] { loadMember(); });
    loadPicture();
    const QString fullName = student.text(Key::fullName);
    setTitle(Common::getFirstNameFromFullName(fullName));
    PersonName::show(nameLabel, fullName, namePointSize);
}

void StudentTeacherViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Runs on each appearance, so points given or taken on the screen opened from here are read
    // afresh on return.
    loadMember();
}

void StudentTeacherViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Empty until a task has been opened; after that it names the row still marked on return.
    if (selectedIndexPath) {
        tableView->deselectRowAtIndexPath(*selectedIndexPath, true);
    }
}

void StudentTeacherViewController::buildLayout()
{
    Layer::of(this)->setBackgroundColor(Palette::white());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(12);

    // The layout's picture until the student's own has loaded.
    profPic = new ImageView(Images::named("noProfPic.png"), this);
    profPic->setContentMode(ImageView::ContentMode::AspectFill);
    // The square shape matters: loadPicture rounds the corners by half the width, which gives a
    // circle only when both sides are equal.
    profPic->setFixedSize(pictureSide, pictureSide);
    nameLabel = new Label(this);
    nameLabel->setTextAlignment(Qt::AlignCenter);
    nameLabel->setAdjustsFontSizeToFitWidth(true);
    nameLabel->setFixedHeight(44);

    tableView = new TableView(this);
    tableView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new TableViewCell(TableViewCell::Style::Subtitle, identifier);
    });
    tableView->setDataSource(this);
    tableView->setEmptyMessage(QStringLiteral("No tasks to do."));
    tableView->setDelegate(this);

    column->addWidget(profPic, 0, Qt::AlignHCenter);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(16, 0, 16, 0);
    nameRow->addWidget(nameLabel);
    column->addLayout(nameRow);
    buildPointsPanel(column);
    column->addWidget(tableView, 1);
}

void StudentTeacherViewController::buildPointsPanel(QVBoxLayout* column)
{
    pointsLabel = new Label(this);
    pointsLabel->setTextAlignment(Qt::AlignCenter);
    pointsLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Heavy"), 17));
    // Stands until showMember writes the first result. Later loads do not reset it, so the old
    // points stay readable while new ones are fetched.
    pointsLabel->setText(QStringLiteral("Loading points..."));
    awardButton = new Button(QStringLiteral("Give or take points"), this);
    // Both buttons use the same way out as the rows, a segue, and prepareForSegue supplies the
    // membership.
    connect(awardButton, &Button::clicked, this,
            [this] { performSegue(QStringLiteral("toAwardPoints"), awardButton); });
    pointsHistoryButton = new Button(QStringLiteral("Points history"), this);
    connect(pointsHistoryButton, &Button::clicked, this,
            [this] { performSegue(QStringLiteral("toPointsHistory"), pointsHistoryButton); });
    // Nothing to move or read until the membership is known.
    awardButton->setEnabled(false);
    pointsHistoryButton->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 0);
    buttons->addWidget(awardButton);
    buttons->addWidget(pointsHistoryButton);
    column->addWidget(pointsLabel);
    column->addLayout(buttons);
}

void StudentTeacherViewController::loadMember()
{
    // The student's memberships with their classes; the teacher's is the one of a class
    // this teacher teaches (a teacher has one class).
    Query memberships(Kind::ClassMember);
    // The classes must come along, because showMember reads each one's teacher to choose the
    // membership and its name for the label.
    memberships.whereEqual(Key::theStudent, student).include(Key::theClass);
    hasLoadedMember = false;
    // Loads can overlap, since an appearance and a changed membership both start one. If load 4 is
    // answered after load 5 has begun, its number no longer equals memberGeneration and the older
    // result is dropped.
    const int generation = ++memberGeneration;
    QPointer<StudentTeacherViewController> screen(this);
    ObjectStore::shared().findAll(memberships,
                                  [screen, generation](QList<Record> found, StoreError error) {
                                      // The screen is tested before its counter is read, as it may
                                      // have been closed while the query ran.
                                      if (screen && generation == screen->memberGeneration) {
                                          screen->showMember(found, static_cast<bool>(error));
                                      }
                                  });
}

void StudentTeacherViewController::showMember(const QList<Record>& memberships, bool failed)
{
    // True after a failure as well: it says that the latest query was answered, not that a
    // membership was found.
    hasLoadedMember = true;
    if (failed) {
        // The membership held before, if any, still serves the buttons.
        pointsLabel->setText(QStringLiteral("Couldn't load the points."));
        return;
    }
    const QString teacherId = ObjectStore::shared().sessionUser().objectId();
    // Reset only after a successful answer, so a membership that is no longer among the results
    // does not linger.
    classMember = Record();
    for (const Record& membership : memberships) {
        const Record theClass = membership.reference(Key::theClass);
        // A class that is missing or did not load has no teacher to compare and is passed over;
        // the first class taught by the signed-in user ends the search.
        if (!theClass.isNull() && theClass.isDataAvailable() &&
            theClass.reference(Key::teacher).objectId() == teacherId) {
            classMember = membership;
            break;
        }
    }
    // Set in both directions: the buttons go dead again when a later answer holds no membership
    // for this teacher.
    awardButton->setEnabled(!classMember.isNull());
    pointsHistoryButton->setEnabled(!classMember.isNull());
    if (classMember.isNull()) {
        pointsLabel->setText(QStringLiteral("No points record in your class."));
        return;
    }
    // With 12 points in a class named "Art" this reads "12 points in Art". The number is filled in
    // first and the name last, so a percent sign in the name is not taken for a placeholder.
    pointsLabel->setText(QStringLiteral("%1 points in %2")
                             .arg(classMember.integer(Key::pointsEarned))
                             .arg(classMember.reference(Key::theClass).text(Key::name)));
}

bool StudentTeacherViewController::loadFailed() const
{
    // Null before viewDidLoad, when no load can have failed yet.
    return tasksLoader && tasksLoader->isFailed();
}

void StudentTeacherViewController::loadTasks(const ListLoader::Finish& finish)
{
    // The student's own copies in every class, with their tasks in the same round trip:
    // the list takes as long for 300 tasks as for one. Parents' copies name the parent
    // as assignee and are not among them.
    Query copies(Kind::TaskCompletion);
    copies.whereEqual(Key::asignee, student).include(Key::task);
    QPointer<StudentTeacherViewController> screen(this);
    ObjectStore::shared().findAll(copies, [screen, finish](QList<Record> found, StoreError error) {
        // The error and the step that shows the tasks go to the loader together; the step keeps
        // its own copy of the found records.
        finish(error, [screen, found] { screen->showTasks(found); });
    });
}

void StudentTeacherViewController::showTasks(const QList<Record>& copies)
{
    // Both lists are rebuilt from nothing, since a repeated load would otherwise append the same
    // tasks again.
    uncompletedTasks.clear();
    completedTasks.clear();
    for (const Record& copy : copies) {
        const Record task = copy.reference(Key::task);
        if (task.isNull() || !task.isDataAvailable()) {
            continue; // the task is gone; there is nothing left to do
        }
        (copy.boolean(Key::isCompleted) ? completedTasks : uncompletedTasks).append(task);
    }
    tasksLoaded = true;
    tableView->reloadData();
}

void StudentTeacherViewController::loadPicture()
{
    // Without a picture no loader is made and the layout's image stays.
    if (!UserPictureLoader::hasPicture(student)) {
        return;
    }
    pictureLoader = new UserPictureLoader(this);
    // Connected before the load starts, so that even a load that ended at once would be heard.
    connect(pictureLoader, &UserPictureLoader::finished, this,
            &StudentTeacherViewController::pictureLoadFinished);
    pictureLoader->load(
        student,
        [this](const QPixmap& picture) {
            profPic->setImage(picture);
            Layer* look = Layer::of(profPic);
            // Half the width turns the square into a circle: a side of 100 would give a radius of
            // 50. The mask then clips the image to it.
            look->setCornerRadius(profPic->width() / 2.0);
            look->setMasksToBounds(true);
        },
        [] {}); // an unreadable picture leaves the layout's
}

int StudentTeacherViewController::numberOfRowsInSection(TableView*, int)
{
    // Only tasks still to do become rows; completedTasks is filled but not listed in this table.
    // The 1 is the loading or retry row.
    return tasksLoaded ? static_cast<int>(uncompletedTasks.size()) : 1;
}

TableViewCell* StudentTeacherViewController::cellForRowAtIndexPath(TableView* table,
                                                                   const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    if (!tasksLoaded) {
        cell->textLabel()->setText(
            tasksLoader->placeholderText(QStringLiteral("Loading tasks...")));
        // A reused cell may still show a due date from a task.
        cell->detailTextLabel()->setText(QString());
        return cell;
    }
    const Record& task = uncompletedTasks.at(path.row);
    cell->textLabel()->setText(task.text(Key::name));
    cell->detailTextLabel()->setText(TasksTableViewController::dueText(task.date(Key::dueDate)));
    return cell;
}

QString StudentTeacherViewController::titleForHeaderInSection(TableView*, int)
{
    return QStringLiteral("Incomplete Tasks");
}

void StudentTeacherViewController::didSelectRowAtIndexPath(TableView* table, const IndexPath& path)
{
    // A tap taken as a retry opens nothing, so the row is unmarked at once.
    if (tasksLoader->retryTapped()) {
        table->deselectRowAtIndexPath(path, false);
        return;
    }
    // The placeholder has no task behind it, and a row number outside the current list is turned
    // away before anything is stored.
    if (!tasksLoaded || path.row < 0 || path.row >= uncompletedTasks.size()) {
        table->deselectRowAtIndexPath(path, false);
        return;
    }
    // The path is stored rather than the task; prepareForSegue looks the task up by it, and
    // viewDidAppear unmarks the row.
    selectedIndexPath = path;
    performSegue(QStringLiteral("toTask"), this);
}

void StudentTeacherViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    ViewController::prepareForSegue(segue, sender);
    // The two points screens are told apart by type and get the membership held now. Their buttons
    // are enabled only while showMember has found one.
    if (auto* award = segue.destinationAs<AwardPointsViewController>()) {
        award->classMember = classMember;
        award->student = student;
        return;
    }
    if (auto* history = segue.destinationAs<PointsHistoryViewController>()) {
        history->classMember = classMember;
        return;
    }
    if (segue.identifier() != QStringLiteral("toTask") || !selectedIndexPath) {
        return;
    }
    if (auto* detail = segue.destinationAs<TaskViewController>()) {
        // value() gives a null record when the row is beyond the list, where at() requires a valid
        // index; the list may have been replaced since the path was stored.
        detail->task = uncompletedTasks.value(selectedIndexPath->row);
    }
}
