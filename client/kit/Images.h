#pragma once

#include <QPixmap>
#include <QString>

// Images by file name from the bundled resources (":/images/<name>").
class Images
{
public:
    // A null pixmap when no bundled image has that name.
    static QPixmap named(const QString& name);
    static bool exists(const QString& name);
};
