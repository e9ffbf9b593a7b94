#pragma once

#include <QList>
#include <QString>

// Tells the person something in the desktop's notification area, even while the window is
// hidden or behind others: through the desktop's notification service on the session bus
// where there is one, else as a message of a tray icon where the desktop has a tray. The
// latest notices are kept, so that what the app told can be read back (tests do).
class Notifier
{
public:
    class Notice
    {
    public:
        QString title;
        QString body;
    };

    Notifier() = delete;

    static void notify(const QString& title, const QString& body);
    // The latest notices, oldest first.
    static QList<Notice> recent();
    static void clearRecent();

    static constexpr int keptNotices = 20;
};
