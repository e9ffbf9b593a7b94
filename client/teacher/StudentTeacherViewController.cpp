#include "teacher/StudentTeacherViewController.h"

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
#include "teacher/TaskViewController.h"
#include "teacher/TasksTableViewController.h"
#include "views/Common.h"
#include "views/FailureAlert.h"
#include "views/PersonName.h"
#include "views/UserPictureLoader.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

StudentTeacherViewController::StudentTeacherViewController(QWidget* parent) : ViewController(parent)
{}

void StudentTeacherViewController::viewDidLoad()
{
    tasksLoaded = false;
    uncompletedTasks.clear();
    completedTasks.clear();
    buildLayout();
    tableView->reloadData(); // the loading row
    loadTasks();
    loadPicture();
    const QString fullName = student.text(Key::fullName);
    setTitle(Common::getFirstNameFromFullName(fullName));
    PersonName::show(nameLabel, fullName, namePointSize);
}

void StudentTeacherViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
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
    tableView->setDelegate(this);

    column->addWidget(profPic, 0, Qt::AlignHCenter);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(16, 0, 16, 0);
    nameRow->addWidget(nameLabel);
    column->addLayout(nameRow);
    column->addWidget(tableView, 1);
}

void StudentTeacherViewController::loadTasks()
{
    // The student's own copies in every class, with their tasks in the same round trip:
    // the list takes as long for 300 tasks as for one. Parents' copies name the parent
    // as assignee and are not among them.
    Query copies(Kind::TaskCompletion);
    copies.whereEqual(Key::asignee, student).include(Key::task);
    loadFailed = false;
    QPointer<StudentTeacherViewController> screen(this);
    ObjectStore::shared().findAll(copies, [screen](QList<Record> found, StoreError error) {
        if (!screen) {
            return;
        }
        if (error) {
            screen->loadFailed = true;
            screen->tableView->reloadData();
            return;
        }
        screen->showTasks(found);
    });
}

void StudentTeacherViewController::showTasks(const QList<Record>& copies)
{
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
    if (!UserPictureLoader::hasPicture(student)) {
        return;
    }
    pictureLoader = new UserPictureLoader(this);
    connect(pictureLoader, &UserPictureLoader::finished, this,
            &StudentTeacherViewController::pictureLoadFinished);
    pictureLoader->load(
        student,
        [this](const QPixmap& picture) {
            profPic->setImage(picture);
            Layer* look = Layer::of(profPic);
            look->setCornerRadius(profPic->width() / 2.0);
            look->setMasksToBounds(true);
        },
        [] {}); // an unreadable picture leaves the layout's
}

int StudentTeacherViewController::numberOfRowsInSection(TableView*, int)
{
    return tasksLoaded ? static_cast<int>(uncompletedTasks.size()) : 1;
}

TableViewCell* StudentTeacherViewController::cellForRowAtIndexPath(TableView* table,
                                                                   const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    if (!tasksLoaded) {
        cell->textLabel()->setText(loadFailed ? FailureAlert::retryRowText
                                              : QStringLiteral("Loading tasks..."));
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
    if (loadFailed) {
        table->deselectRowAtIndexPath(path, false);
        loadTasks();
        table->reloadData(); // the loading row, until the answer
        return;
    }
    if (!tasksLoaded || path.row < 0 || path.row >= uncompletedTasks.size()) {
        table->deselectRowAtIndexPath(path, false);
        return;
    }
    selectedIndexPath = path;
    performSegue(QStringLiteral("toTask"), this);
}

void StudentTeacherViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    ViewController::prepareForSegue(segue, sender);
    if (segue.identifier() != QStringLiteral("toTask") || !selectedIndexPath) {
        return;
    }
    if (auto* detail = segue.destinationAs<TaskViewController>()) {
        detail->task = uncompletedTasks.value(selectedIndexPath->row);
    }
}
