/*
 * Turns the store's creation events into desktop notices for the signed-in person. Events are
 * split by kind into a task path and a points path, which check role, origin and the person's
 * settings before loading the record that supplies the notice's words. The notice goes out from
 * that load's callback, which holds a QPointer so that an answer arriving after this object has
 * gone does nothing.
 */
#include "views/ChangeNotifications.h"

#include "kit/Notifier.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "views/Common.h"

#include <QPointer>
#include <QSettings>
#include <QTimer>

ChangeNotifications::ChangeNotifications(QString file, QObject* parent)
    : QObject(parent), settingsFile(std::move(file))
{
    connect(&ObjectStore::shared(), &ObjectStore::recordChanged, this,
            &ChangeNotifications::changeTold);
}

void ChangeNotifications::changeTold(const StoreEvent& event)
{
    // Both handlers compare against the session user, so there must be one. Later edits of a copy
    // or entry end here too.
    if (event.operation != StoreEvent::Operation::Created || !ObjectStore::shared().sessionUser()) {
        return;
    }
    if (event.kind == Kind::TaskCompletion) {
        taskCopyMade(ObjectStore::shared().recordOf(event));
    } else if (event.kind == Kind::PointsEntry) {
        pointsMoved(ObjectStore::shared().recordOf(event));
    }
}

void ChangeNotifications::taskCopyMade(const Record& copy)
{
    const Record me = ObjectStore::shared().sessionUser();
    if (me.text(Key::role) != Role::Student || copy.reference(Key::asignee) != me ||
        !isOn(taskHandedOutKey)) {
        return;
    }
    judgeOnceSettled(copy);
}

void ChangeNotifications::judgeOnceSettled(const Record& copy)
{
    QPointer<ChangeNotifications> self(this);
    QTimer::singleShot(handOutSettleMilliseconds, this, [self, copy] {
        // Asked again on each round, since the answer that marks the copy as made here may arrive
        // in between: with a write answered after 1.5 seconds, the first round waits again and the
        // second, at about 2 seconds, decides.
        if (!self || ObjectStore::wasCreatedHere(copy)) {
            return;
        }
        if (ObjectStore::shared().writesInFlight() > 0) {
            self->judgeOnceSettled(copy); // a write still unanswered may be the one that made it
            return;
        }
        // The session may have ended or passed to someone else during the wait.
        if (copy.reference(Key::asignee) != ObjectStore::shared().sessionUser()) {
            return;
        }
        ObjectStore::shared().loadIfNeededAsync(
            copy.reference(Key::task), [self](Record task, StoreError error) {
                // Without the task there is no name to show, so a failed load gives no notice.
                if (self && !error) {
                    Notifier::notify(QStringLiteral("New task"), task.text(Key::name));
                }
            });
    });
}

void ChangeNotifications::pointsMoved(const Record& entry)
{
    const Record me = ObjectStore::shared().sessionUser();
    if (entry.reference(Key::by) == me) {
        return; // what the person did here or on another phone of theirs
    }
    const QString role = me.text(Key::role);
    const QString reason = entry.text(Key::reason);
    const Record student = entry.reference(Key::theStudent);
    // Every role but parent reads the teacher's switch here, so the role test that follows is what
    // keeps a student from being notified.
    if (reason == PointsReason::rewardClaimed &&
        isOn(role == Role::Parent ? childClaimedRewardKey : rewardClaimedKey) &&
        (role == Role::Parent || role == Role::Teacher)) {
        notifyAbout(student, QStringLiteral("%1 claimed a reward"), entry.text(Key::title));
    } else if (reason == PointsReason::taskCompleted && role == Role::Parent &&
               isOn(childCompletedTaskKey)) {
        notifyAbout(student, QStringLiteral("%1 completed a task"), entry.text(Key::title));
    }
}

bool ChangeNotifications::isOn(const QString& key) const
{
    // Read at each notice, so that a setting changed while the app runs counts at once.
    return QSettings(settingsFile, QSettings::IniFormat).value(key, true).toBool();
}

void ChangeNotifications::notifyAbout(const Record& person, const QString& titleFormat,
                                      const QString& body)
{
    QPointer<ChangeNotifications> self(this);
    ObjectStore::shared().loadIfNeededAsync(person, [self, titleFormat, body](Record loaded,
                                                                              StoreError error) {
        if (!self) {
            return;
        }
        // A failed load costs only the name, not the notice. With "Mia Berg" loaded, "%1 claimed a
        // reward" becomes "Mia claimed a reward".
        const QString name = error ? QStringLiteral("A student")
                                   : Common::getFirstNameFromFullName(loaded.text(Key::fullName));
        Notifier::notify(titleFormat.arg(name), body);
    });
}
