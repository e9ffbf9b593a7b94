/*
 * Titles a person's task list and, when it belongs to someone other than the session user, adds a
 * button leading to that person's points in one class. A press runs as a chain: fetch the
 * memberships, ask which one if there are several, keep the choice in chosenMember, then perform
 * the segue, whose preparation reads it back. student and classToShow decide the title and the
 * button in viewDidLoad, so they must be set before it runs. Loading and splitting the tasks is
 * left to the base class.
 */
#include "student/StudentTasksViewController.h"

#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/StoryboardSegue.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "views/Common.h"
#include "views/FailureAlert.h"
#include "views/PointsHistoryViewController.h"

#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

StudentTasksViewController::StudentTasksViewController(QWidget* parent)
    : TaskPartitionViewController(parent)
{}

void StudentTasksViewController::viewDidLoad()
{
    // Has to come first: it creates partitionLayout, which the button below is inserted into.
    TaskPartitionViewController::viewDidLoad();
    // A parent looking at a child's list reads whose it is.
    const bool someoneElses = !student.isNull() && student != ObjectStore::shared().sessionUser();
    setTitle(!classToShow.isNull() ? classToShow.text(Key::name)
             : someoneElses
                 ? QStringLiteral("%1's Tasks")
                       .arg(Common::getFirstNameFromFullName(student.text(Key::fullName)))
                 : QStringLiteral("My Tasks"));
    // The person's own list has its points on each class's board; a parent's own copies
    // earn the child's points, which the child's list shows.
    if (student.isNull() || student.objectId() == ObjectStore::shared().sessionUser().objectId()) {
        // student may still be null here, as the base class fills it in only when it loads the
        // tasks. On this path pointsHistoryButton stays null, and pointsHistoryPressed and
        // openHistory use it unchecked.
        return;
    }
    pointsHistoryButton = new Button(QStringLiteral("Points history"), this);
    connect(pointsHistoryButton, &Button::clicked, this,
            &StudentTasksViewController::pointsHistoryPressed);
    // The base class has added the table and "Completed Tasks", so count() is 2 and the button
    // goes in at index 1, between them.
    partitionLayout->insertWidget(partitionLayout->count() - 1, pointsHistoryButton);
}

void StudentTasksViewController::pointsHistoryPressed()
{
    pointsHistoryButton->setEnabled(false); // one question at a time
    Query memberships(Kind::ClassMember);
    memberships.whereEqual(Key::theStudent, student).include(Key::theClass);
    QPointer<StudentTasksViewController> screen(this);
    ObjectStore::shared().findAll(memberships, [screen](QList<Record> found, StoreError error) {
        if (screen) {
            // Enabled again before the answer is looked at, so a failed query can be retried.
            screen->pointsHistoryButton->setEnabled(true);
            screen->chooseMembership(std::move(found), error);
        }
    });
}

void StudentTasksViewController::chooseMembership(QList<Record> memberships,
                                                  const StoreError& error)
{
    if (error) {
        FailureAlert::show(QStringLiteral("Couldn't load the points"), error);
        return;
    }
    const QString name = Common::getFirstNameFromFullName(student.text(Key::fullName));
    if (memberships.isEmpty()) {
        AlertView::showOk(QStringLiteral("%1 has not joined a class yet.").arg(name));
        return;
    }
    if (memberships.size() == 1) {
        openHistory(memberships.first());
        return;
    }
    const auto className = [](const Record& membership) {
        return membership.reference(Key::theClass).text(Key::name);
    };
    // Must precede both the titles and the callback's copy of the list, because the chosen index
    // is the only link between them: index 2 opens memberships.at(1).
    std::stable_sort(memberships.begin(), memberships.end(),
                     [&](const Record& a, const Record& b) { return className(a) < className(b); });
    QStringList classes;
    for (const Record& membership : memberships) {
        classes << className(membership);
    }
    auto* alert = new AlertView(QStringLiteral("Points history"),
                                QStringLiteral("Which of %1's classes?").arg(name), nullptr,
                                QStringLiteral("Cancel"), classes);
    QPointer<StudentTasksViewController> screen(this);
    alert->setCallback([screen, memberships](AlertView*, int index) {
        // 0 is "Cancel"; the classes follow in order.
        if (screen && index >= 1 && index <= memberships.size()) {
            screen->openHistory(memberships.at(index - 1));
        }
    });
    alert->show();
}

void StudentTasksViewController::openHistory(const Record& membership)
{
    // Set before the segue, since prepareForSegue takes the membership from this field.
    chosenMember = membership;
    performSegue(QStringLiteral("toPointsHistory"), pointsHistoryButton);
}

void StudentTasksViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    if (auto* history = segue.destinationAs<PointsHistoryViewController>()) {
        history->classMember = chosenMember;
        return;
    }
    // The task and completed-tasks segues get their data from the base class.
    TaskPartitionViewController::prepareForSegue(segue, sender);
}
