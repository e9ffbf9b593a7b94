/*
 * Shows one reward with two lists of students, those in its usersWhoEarned relation and those
 * whose membership in the class names it as the desired reward, and deletes the reward after a
 * confirmation. A ListLoader runs loadStudents, which sends two queries and hands both lists over
 * in one step; the loader's change callback then refreshes hasLoadedStudents and the table. The
 * table methods test that flag first, because a single placeholder row stands in for both sections
 * until the lists are there. reward and myClass must be set before viewDidLoad, which shows the
 * reward and starts the load.
 */
#include "RewardViewController.h"

#include "kit/AlertView.h"
#include "kit/Fonts.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/NavigationItem.h"
#include "kit/StoryboardSegue.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "teacher/RewardDeletion.h"
#include "teacher/StudentTeacherViewController.h"
#include "teacher/TaskDeletion.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

RewardViewController::RewardViewController(QWidget* parent) : ViewController(parent) {}

void RewardViewController::viewDidLoad()
{
    // A claim or a choice made on a student's phone shows as it happens.
    studentsLoader = new ListLoader(
        this, {Kind::Reward, Kind::ClassMember, Kind::User},
        [this](const ListLoader::Finish& finish) { loadStudents(finish); },
        [this] {
            // The flag is copied before the table reloads, because the row and section methods
            // choose between the placeholder and the lists by it.
            hasLoadedStudents = studentsLoader->isLoaded();
            tableView->reloadData();
        });
    // The labels and the table are created here, so this comes before showRewardFields and before
    // a load whose callback reloads the table.
    buildLayout();
    showRewardFields();
    studentsLoader->load();
    navigationItem()->setRightBarButtonItem(TaskDeletion::trashButton([this] { deleteReward(); }));
}

bool RewardViewController::loadFailed() const
{
    // The loader is null until viewDidLoad has run; a screen that has not started loading reports
    // no failure.
    return studentsLoader && studentsLoader->isFailed();
}

void RewardViewController::showRewardFields()
{
    // Runs once before the first load and again whenever loaded lists are applied, so it may only
    // read reward and overwrite the labels.
    pointsLabel->setText(QString::number(reward.integer(Key::pointsRequired)));
    descriptionLabel->setText(reward.text(Key::description));
    setTitle(reward.text(Key::title));
}

void RewardViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Coming back from a student, the row that led there is still marked; its path was kept by
    // didSelectRowAtIndexPath.
    if (selectedIndexPath) {
        tableView->deselectRowAtIndexPath(*selectedIndexPath, true);
    }
}

void RewardViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    (void)sender;
    if (segue.identifier() == QStringLiteral("toStudentView")) {
        if (auto* detail = segue.destinationAs<StudentTeacherViewController>()) {
            detail->student = selectedStudent;
        }
    }
}

void RewardViewController::deleteReward()
{
    auto* alert = new AlertView(
        QStringLiteral("Delete Reward"),
        QStringLiteral("Are you sure you want to delete this reward? Students and parents will "
                       "no longer see it."),
        nullptr, QStringLiteral("No"), {QStringLiteral("Yes")});
    alert->setTag(deleteAlertTag);
    alert->setCancelIsDefault(true); // Return keeps what is there
    // The answer arrives after this method has returned, when the screen may be gone; the guarded
    // pointer is then null and the answer is dropped.
    QPointer<RewardViewController> guarded = this;
    alert->setCallback([guarded](AlertView*, int buttonIndex) {
        // Index 1 alone, the "Yes" button, deletes; whatever else closes the alert leaves the
        // reward as it is.
        if (guarded && buttonIndex == 1) {
            guarded->confirmedDelete();
        }
    });
    alert->show();
}

void RewardViewController::confirmedDelete()
{
    auto* overlay = new LoadingView(QStringLiteral("Deleting..."), true, view());
    overlay->startLoading();
    QPointer<RewardViewController> guarded = this;
    QPointer<LoadingView> guardedOverlay = overlay;
    RewardDeletion::deleteReward(reward, myClass, [guarded, guardedOverlay](StoreError error) {
        // The store answers later, so both the screen and its overlay are checked before either is
        // used. The deletion itself does not depend on them: a screen closed in the meantime only
        // misses the result.
        if (!guarded || !guardedOverlay) {
            return;
        }
        if (error) {
            // Nothing changed, or the store may have it: the teacher stays and reads which.
            guardedOverlay->disappearAndPerform([error] {
                FailureAlert::showWriteFailure(QStringLiteral("Reward not deleted"), error,
                                               QStringLiteral("the reward was deleted"));
            });
            return;
        }
        // Leaving the screen is left to the overlay's callback, which checks the screen again
        // because it is a separate, later step.
        guardedOverlay->displayDoneAndPopToViewController([guarded] {
            if (guarded && guarded->navigationController()) {
                guarded->navigationController()->popViewControllerAnimated(true);
            }
        });
    });
}

int RewardViewController::numberOfSectionsInTableView(TableView*)
{
    // Section 0 holds the students who claimed the reward and section 1 those who want it; before
    // the load one untitled section carries the placeholder.
    return hasLoadedStudents ? 2 : 1;
}

int RewardViewController::numberOfRowsInSection(TableView*, int section)
{
    if (!hasLoadedStudents) {
        return 1;
    }
    if (section == 0) {
        // An empty claimed list still takes one row, for "None.". With no claims and three
        // students wanting the reward, section 0 has 1 row and section 1 has 3; an empty section 1
        // has 0 rows and only its header.
        return earnedStudents.isEmpty() ? 1 : static_cast<int>(earnedStudents.size());
    }
    return static_cast<int>(wantsStudents.size());
}

TableViewCell* RewardViewController::cellForRowAtIndexPath(TableView* table, const IndexPath& path)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(cellIdentifier);
    // A dequeued cell may have shown a wanting student's points before. The detail is cleared
    // first because only rows of section 1 write it again.
    cell->detailTextLabel()->setText(QString());
    if (!hasLoadedStudents) {
        cell->textLabel()->setText(
            studentsLoader->placeholderText(QStringLiteral("Loading students...")));
        return cell;
    }
    // Tested before userAt, which has no record for this row and would make it read as an unknown
    // user.
    if (path.section == 0 && earnedStudents.isEmpty()) {
        cell->textLabel()->setText(QStringLiteral("None."));
        return cell;
    }
    const Record user = userAt(path);
    cell->textLabel()->setText(isKnown(user) ? user.text(Key::fullName) : unknownUserText);
    if (path.section == 1) {
        cell->detailTextLabel()->setText(
            QStringLiteral("%1 pts").arg(wantsStudents.at(path.row).pointsEarned));
    }
    return cell;
}

QString RewardViewController::titleForHeaderInSection(TableView*, int section)
{
    if (!hasLoadedStudents) {
        return QString();
    }
    return section == 0 ? QStringLiteral("Claimed Reward") : QStringLiteral("Wants Reward");
}

void RewardViewController::didSelectRowAtIndexPath(TableView* table, const IndexPath& path)
{
    // The retry row is asked about first; a tap on the placeholder during a load is caught by the
    // second test, as there is no student behind it.
    if (studentsLoader->retryTapped() || !hasLoadedStudents) {
        return;
    }
    selectedIndexPath = path;
    const Record user = userAt(path);
    if (!isKnown(user) || user.text(Key::role) == Role::Parent) {
        // "None.", an account that could not be loaded, or a parent: no one to open.
        table->deselectRowAtIndexPath(path, true);
        return;
    }
    // Stored before the segue starts, because prepareForSegue takes the student from this field.
    selectedStudent = user;
    performSegue(QStringLiteral("toStudentView"), this);
}

void RewardViewController::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // The points and the description head the list and scroll with it, so a long
    // description never hides who wants or has claimed the reward.
    auto* header = new QWidget;
    pointsLabel = new Label(header);
    pointsLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Heavy"), 17));
    auto* pointsCaption = new Label(QStringLiteral("Points:"), header);
    pointsCaption->setTextFont(Fonts::named(QStringLiteral("Avenir-Book"), 17));
    auto* pointsRow = new QHBoxLayout;
    pointsRow->addWidget(pointsCaption);
    // The stretch gives the value the rest of the row, so it stays next to its caption.
    pointsRow->addWidget(pointsLabel, 1);
    descriptionLabel = new Label(header);
    descriptionLabel->setNumberOfLines(0);
    descriptionLabel->setTextFont(Fonts::named(QStringLiteral("Avenir-Book"), 17));

    tableView = new TableView(this);
    tableView->registerCell(cellIdentifier, [](const QString& identifier) {
        return new TableViewCell(TableViewCell::Style::Value1, identifier);
    });
    tableView->setDataSource(this);
    tableView->setDelegate(this);

    auto* text = new QVBoxLayout(header);
    text->setContentsMargins(16, 12, 16, 8);
    text->setSpacing(8);
    text->addLayout(pointsRow);
    text->addWidget(descriptionLabel);
    tableView->setTableHeaderView(header);
    column->addWidget(tableView, 1);
}

void RewardViewController::loadStudents(const ListLoader::Finish& finish)
{
    // Results of the two queries, shared by their callbacks and by the step that shows them, so
    // they live as long as the last of these. waiting counts the queries still to succeed, and
    // told lets finish be called only once.
    struct Answers
    {
        QList<Record> earned;
        QList<Record> wanting;
        int waiting = 2;
        bool told = false;
    };
    const auto answers = std::make_shared<Answers>();
    QPointer<RewardViewController> guarded = this;
    const auto answered = [guarded, answers, finish](const StoreError& error) {
        // Two successes take waiting from 2 to 1, which returns, then to 0, which goes on to
        // finish. An error skips the countdown and goes on at once; the other answer then finds
        // told set and returns.
        if (answers->told || (!error && --answers->waiting > 0)) {
            return;
        }
        // A failure is said at once: the other load cannot make the lists whole.
        answers->told = true;
        // Both lists are replaced in the same step, so rows never mix a new list with an old one.
        // The wanting list is emptied first, since it is filled by appending.
        finish(error, [guarded, answers] {
            guarded->showRewardFields(); // the reward itself may have changed
            guarded->earnedStudents = answers->earned;
            guarded->wantsStudents.clear();
            for (const Record& membership : std::as_const(answers->wanting)) {
                guarded->wantsStudents.append(
                    {membership.reference(Key::theStudent), membership.integer(Key::pointsEarned)});
            }
        });
    };
    ObjectStore::shared().findAll(reward.relation(Key::usersWhoEarned).relationQuery(),
                                  [answers, answered](QList<Record> found, StoreError error) {
                                      // The list is stored before answered runs, because that call
                                      // may be the one that completes the pair.
                                      answers->earned = found;
                                      answered(error);
                                  });
    // The students' accounts come back with their memberships in the same round trip,
    // however many students want the reward.
    Query wanting(Kind::ClassMember);
    wanting.whereEqual(Key::theClass, myClass)
        .whereEqual(Key::desiredReward, reward)
        .include(Key::theStudent);
    ObjectStore::shared().findAll(wanting,
                                  [answers, answered](QList<Record> found, StoreError error) {
                                      answers->wanting = found;
                                      answered(error);
                                  });
}

Record RewardViewController::userAt(const IndexPath& path) const
{
    if (path.section == 0) {
        // The "None." row exists while the list is empty: row 0 is not below size 0, so a null
        // record comes back instead of an index out of range.
        return path.row < earnedStudents.size() ? earnedStudents.at(path.row) : Record();
    }
    return path.row < wantsStudents.size() ? wantsStudents.at(path.row).user : Record();
}

bool RewardViewController::isKnown(const Record& user)
{
    // A reference can be set while its account was not loaded; such a record has no name or role
    // to read, so both tests are needed.
    return !user.isNull() && user.isDataAvailable();
}
