#include "kit/Images.h"

#include "kit/Fonts.h"

#include <QFile>
#include <QPixmapCache>

namespace {
// Names are plain file names inside the images folder, never paths.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && name != "..";
}

QString pathOf(const QString& name)
{
    return QStringLiteral(":/images/") + name;
}
} // namespace

QPixmap Images::named(const QString& name)
{
    Fonts::registerBundled(); // makes sure the bundle is initialised
    QPixmap pixmap;
    if (!isPlainName(name)) {
        return pixmap;
    }
    if (!QPixmapCache::find(pathOf(name), &pixmap) && pixmap.load(pathOf(name))) {
        QPixmapCache::insert(pathOf(name), pixmap);
    }
    return pixmap;
}

bool Images::exists(const QString& name)
{
    Fonts::registerBundled();
    return isPlainName(name) && QFile::exists(pathOf(name));
}
