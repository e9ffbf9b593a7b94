#include "views/ProgressRing.h"

#include "kit/Animation.h"
#include "kit/Fonts.h"
#include "kit/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
double clampedFraction(double fraction)
{
    // Not a number (0 points of 0 required) would otherwise print as "nan%".
    if (std::isnan(fraction)) {
        return 0;
    }
    return std::clamp(fraction, 0.0, 1.0);
}

// Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
constexpr int sixteenths = 16;
constexpr int topAngle = 90 * sixteenths;
} // namespace

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent) {}

void ProgressRing::setProgress(double fraction)
{
    const double newTarget = clampedFraction(fraction);
    if (newTarget == target) {
        return;
    }
    target = newTarget;
    update();
    // A newer change takes over from an animation still running.
    const int generation = ++animationGeneration;
    Animation::animateValue(this, shown, target, animationSeconds,
                            [this, generation](double value) {
                                if (generation == animationGeneration) {
                                    shown = value;
                                    update();
                                }
                            });
}

QString ProgressRing::text() const
{
    return QString::asprintf("%.0f%%", target * 100.0);
}

QFont ProgressRing::textFont() const
{
    QFont font = Fonts::named("Avenir Book", textPointSize);
    const QSizeF needed = QFontMetricsF(font).size(Qt::TextSingleLine, text());
    const double available = innerDiameter() * 0.8; // a margin from the ring
    if (needed.width() <= 0 || needed.height() <= 0 || available <= 0) {
        return font;
    }
    const double factor = std::min(available / needed.width(), available / needed.height());
    if (factor >= 1.0) {
        return font;
    }
    // Rounded down to a whole size, so the shrunk text still fits.
    return Fonts::named("Avenir Book", std::max(1.0, std::floor(textPointSize * factor)));
}

double ProgressRing::radius() const
{
    return std::min(width(), height()) / 2.0;
}

QRectF ProgressRing::ringRect() const
{
    // The pen is centred on the path, so the path runs half a thickness inside the edge.
    const double half = ringThickness() / 2.0;
    const double side = 2.0 * (radius() - half);
    return {width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0, side, side};
}

double ProgressRing::innerDiameter() const
{
    return 2.0 * (radius() - ringThickness());
}

void ProgressRing::paintEvent(QPaintEvent* event)
{
    (void)event;
    if (radius() <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Palette::ringUnfilled(), ringThickness(), Qt::SolidLine, Qt::FlatCap);
    painter.setPen(pen);
    painter.drawEllipse(ringRect());
    if (shown > 0) {
        pen.setColor(Palette::ringFilled());
        painter.setPen(pen);
        const int span = -static_cast<int>(std::lround(shown * 360.0 * sixteenths)); // clockwise
        painter.drawArc(ringRect(), topAngle, span);
    }
    painter.setPen(Palette::black());
    painter.setFont(textFont());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
