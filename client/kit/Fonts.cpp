#include "kit/Fonts.h"

#include <QFontDatabase>
#include <QHash>
#include <cmath>

// Outside any namespace: the resource initialiser has a global name. Calling it makes
// the linker keep the bundle when the kit is linked statically.
static void initialiseBundle()
{
    Q_INIT_RESOURCE(quillora);
}

namespace {
QString regularFamily = QStringLiteral("Lato");
QString heavyFamily = QStringLiteral("Lato Heavy");
bool registered = false;

QString loadFace(const QString& path, const QString& fallback)
{
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qWarning("Fonts: could not load %s", qPrintable(path));
        return fallback;
    }
    // A heavy face may name both "Lato" and "Lato Heavy"; the most specific name picks
    // it out unambiguously.
    return families.last();
}
} // namespace

void Fonts::registerBundled()
{
    if (registered) {
        return;
    }
    registered = true;
    initialiseBundle();
    // The faces are bundled for machines without them. Where the system has both families
    // (the fonts-lato package holds the same files), registering the copies would only make
    // every start parse 1.3 MB of font data and keep a second copy in memory.
    // (families(), not hasFamily(): that asks fontconfig to resolve the name as an alias,
    // which costs as much as loading the faces.)
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(regularFamily) && installed.contains(heavyFamily)) {
        return;
    }
    regularFamily = loadFace(QStringLiteral(":/fonts/Lato-Regular.ttf"), regularFamily);
    heavyFamily = loadFace(QStringLiteral(":/fonts/Lato-Heavy.ttf"), heavyFamily);
}

QString Fonts::familyFor(const QString& name)
{
    registerBundled();
    static const QHash<QString, bool> heavyNames{{"Avenir-Heavy", true},
                                                 {"Avenir Heavy", true},
                                                 {"Avenir-Book", false},
                                                 {"Avenir Book", false}};
    const auto found = heavyNames.constFind(name);
    if (found != heavyNames.constEnd()) {
        return found.value() ? heavyFamily : regularFamily;
    }
    if (QFontDatabase::hasFamily(name)) {
        return name;
    }
    return regularFamily;
}

QStringList Fonts::fallbackFamilies()
{
    // Noto Sans before the emoji face: digits, '#' and '*' are emoji too, and a name
    // should show them as text.
    return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Color Emoji"),
            QStringLiteral("Noto Sans Symbols"), QStringLiteral("Noto Sans Symbols2")};
}

QFont Fonts::named(const QString& name, double pointSize)
{
    QFont font;
    font.setFamilies(QStringList{familyFor(name)} + fallbackFamilies());
    // A point is a pixel in this app, so sizes are set in pixels to match the layout.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize))));
    if (font.family() == heavyFamily) {
        font.setWeight(QFont::ExtraBold);
    }
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont Fonts::systemFont(double pointSize)
{
    return named(QStringLiteral("Avenir Book"), pointSize);
}

QFont Fonts::boldSystemFont(double pointSize)
{
    return named(QStringLiteral("Avenir-Heavy"), pointSize);
}
