#pragma once

#include <QObject>
#include <QString>

class Record;
class StoreEvent;

// Tells a person in the desktop's notification area what they would otherwise miss while the
// app is not in front of them: a parent when a child completes a task or claims a reward, a
// student when a task is handed out, a teacher when a reward is claimed. Each can be turned
// off in settings.ini in the data folder ([notifications], true unless set to false).
class ChangeNotifications : public QObject
{
    Q_OBJECT
public:
    static inline const QString childCompletedTaskKey =
        QStringLiteral("notifications/childCompletedTask");
    static inline const QString childClaimedRewardKey =
        QStringLiteral("notifications/childClaimedReward");
    static inline const QString taskHandedOutKey = QStringLiteral("notifications/taskHandedOut");
    static inline const QString rewardClaimedKey = QStringLiteral("notifications/rewardClaimed");

    // A task this app's own join made is no news. Its write's answer may come after the
    // store's event of the copy, so a copy is judged once the app has no write unanswered,
    // looking again this often.
    static constexpr int handOutSettleMilliseconds = 1000;

    ChangeNotifications(QString settingsFile, QObject* parent);

private:
    void changeTold(const StoreEvent& event);
    void taskCopyMade(const Record& copy);
    void judgeOnceSettled(const Record& copy);
    void pointsMoved(const Record& entry);
    bool isOn(const QString& key) const;
    // Notifies with the person's first name in the title, once the person is loaded.
    void notifyAbout(const Record& person, const QString& titleFormat, const QString& body);

    QString settingsFile;
};
