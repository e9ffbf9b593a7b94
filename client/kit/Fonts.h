#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// Fonts by the names the screens use. "Avenir-Heavy" is Lato Heavy; "Avenir-Book" and
// "Avenir Book" are Lato Regular; both faces are bundled, so every machine renders alike.
// Sizes are points, and a point is a pixel in this app: the QFont carries the size as
// pixelSize() (pointSizeF() is -1), so text measures the same on every screen.
// Characters Lato lacks (emoji, scripts other than Latin) come from the Noto faces that
// scripts/setup installs, then from whatever the system offers.
class Fonts
{
public:
    // Registers the bundled faces with Qt; safe to call again. named() calls it lazily.
    static void registerBundled();

    static QFont named(const QString& name, double pointSize);
    // The toolkit's default text font (used where a screen sets none).
    static QFont systemFont(double pointSize = 17);
    static QFont boldSystemFont(double pointSize = 17);

    // The family a name resolves to, e.g. "Lato" for "Avenir Book".
    static QString familyFor(const QString& name);
    // The faces tried, in order, for a character the named face lacks.
    static QStringList fallbackFamilies();
};
