#pragma once

#include <QFont>
#include <QString>

// Fonts by the names the screens use. "Avenir-Heavy" is Lato Heavy; "Avenir-Book" and
// "Avenir Book" are Lato Regular; both faces are bundled, so every machine renders alike.
// Sizes are points, and a point is a pixel in this app: the QFont carries the size as
// pixelSize() (pointSizeF() is -1), so text measures the same on every screen.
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
};
