#include "kit/Screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPixmap>
#include <QRegularExpression>

QString Screenshot::directory()
{
    return qEnvironmentVariable("QUILLORA_SCREENSHOT_DIR");
}

bool Screenshot::save(QWidget* widget, const QString& name)
{
    const QString folder = directory();
    if (folder.isEmpty() || widget == nullptr) {
        return false;
    }
    // Names come from tests, but keep them plain file names all the same.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    if (!plain.match(name).hasMatch() || name.startsWith('.')) {
        qWarning("Screenshot: refusing the name %s", qPrintable(name));
        return false;
    }
    QDir().mkpath(folder);
    // Settle pending layouts only: running timers here would change what a test sees.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPixmap picture = widget->grab();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!picture.save(path, "PNG")) {
        qWarning("Screenshot: could not write %s", qPrintable(path));
        return false;
    }
    return true;
}
