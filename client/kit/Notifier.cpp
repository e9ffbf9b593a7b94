/*
 * Records each notice in a short in-memory list, then tries to deliver it over the session bus and
 * falls back to a tray icon when that cannot be sent.
 */
#include "kit/Notifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");

// One list for the whole process, made on first use and returned by reference so that callers edit
// it in place.
QList<Notifier::Notice>& kept()
{
    static QList<Notifier::Notice> notices;
    return notices;
}

// The desktop's notification service, which shows a notice whether or not a tray is there.
bool sendOverSessionBus(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The order matters: interface() is null without a connection.
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(service).value()) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                       service, QStringLiteral("Notify"));
    // D-Bus takes the argument types from the C++ ones, so 0u must stay unsigned. It asks for a
    // new notice rather than a replacement, and -1 leaves the display time to the service.
    call << QApplication::applicationDisplayName() << 0u << QStringLiteral("dialog-information")
         << title << body << QStringList() << QVariantMap() << -1;
    // Not waited for: a slow notification service never holds the app up.
    return bus.send(call);
}

void showInTray(const QString& title, const QString& body)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) {
        return;
    }
    static QPointer<QSystemTrayIcon> tray;
    if (!tray) {
        // Made once and reused; qApp owns it, and the QPointer turns null when it is deleted.
        tray = new QSystemTrayIcon(QApplication::windowIcon(), qApp);
        tray->show();
    }
    tray->showMessage(title, body);
}

} // namespace

void Notifier::notify(const QString& title, const QString& body)
{
    QList<Notice>& notices = kept();
    notices.append({title, body});
    // Recorded before delivery, so recent() also lists notices that could not be shown. The 21st
    // pushes out the oldest.
    while (notices.size() > keptNotices) {
        notices.removeFirst();
    }
    if (!sendOverSessionBus(title, body)) {
        showInTray(title, body);
    }
}

QList<Notifier::Notice> Notifier::recent()
{
    return kept();
}

void Notifier::clearRecent()
{
    kept().clear();
}
