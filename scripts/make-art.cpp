// Draws the app's own images into client/resources/images/. Run by scripts/make-art
// once, when the art changes; the PNGs are committed, so building never needs this.
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {
// Every drawing below uses a 256 by 256 coordinate space, whatever the size of the image;
// drawImage scales the painter to fit. Most coordinates are literals set around the centre at 128,
// so changing this value alone would pull the shapes apart.
constexpr int side = 256;
const QColor mint(70, 225, 182);
const QColor check(52, 199, 89);
// main fills both family names once the fonts are loaded and before the first drawing, since face
// compares against heavy.
QString regular;
QString heavy;

QFont face(const QString& family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    // A QFont made from a family name alone asks for normal weight, so the heavy face has to be
    // asked for by weight as well. The size is in drawing units and scales with the painter.
    if (family == heavy) {
        font.setWeight(QFont::ExtraBold);
    }
    return font;
}

// With the default inset of 8 the circle runs from 8 to 248. It leaves the painter without a pen,
// and callers such as art, english and history count on that to fill their next shapes without an
// outline.
void disc(QPainter& p, const QColor& color, double inset = 8)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(inset, inset, side - 2 * inset, side - 2 * inset));
}

void text(QPainter& p, const QRectF& box, const QString& words, const QFont& font,
          const QColor& color)
{
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, words);
}

// The head ends at y = 146. The shoulders' curve starts and ends at y = 232 with its control
// points at 160, so it peaks at 178 and leaves a gap of 32 between the two.
void silhouette(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(128, 100), 46, 46);
    QPainterPath body;
    body.moveTo(48, 232);
    body.cubicTo(48, 160, 208, 160, 208, 232);
    body.closeSubpath();
    p.drawPath(body);
}

void gear(QPainter& p)
{
    // White, for the coloured navigation bar.
    QPainterPath teeth;
    const int count = 8;
    for (int i = 0; i < count; ++i) {
        // Saving and restoring keeps the turns from adding up: each tooth is rotated from the
        // upright position, 45 degrees further than the last. A tooth spans radius 58 to 118, so
        // its inner part lies under the ring (36 to 86) and 32 units stick out.
        p.save();
        p.translate(128, 128);
        p.rotate(i * 360.0 / count);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(-22, -118, 44, 60), 8, 8);
        p.restore();
    }
    QPainterPath ring;
    ring.addEllipse(QPointF(128, 128), 86, 86);
    // A painter path fills by the odd-even rule unless told otherwise, so the smaller circle
    // inside the larger one becomes a hole.
    ring.addEllipse(QPointF(128, 128), 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(ring);
}

void plusInCircle(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    // A pen is centred on the line it follows: 16 wide on a circle inset by 16, it paints from 8
    // to 24 units off the edge, so nothing is cut at the border.
    p.setPen(QPen(mint, 16));
    p.drawEllipse(QRectF(16, 16, side - 32, side - 32));
    p.setPen(QPen(mint, 20, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(128, 72), QPointF(128, 184));
    p.drawLine(QPointF(72, 128), QPointF(184, 128));
}

void checkMark(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(check, 14));
    p.drawEllipse(QRectF(14, 14, side - 28, side - 28));
    p.setPen(QPen(check, 26, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(70, 134), QPointF(112, 176), QPointF(190, 88)}));
}

void person(QPainter& p)
{
    disc(p, QColor(199, 204, 209), 0);
    // The shoulders' lower corners, (48, 232) and (208, 232), lie about 131 from the centre, just
    // outside the disc's radius of 128, and the clip trims them. It stays set on the painter after
    // the return.
    p.setClipRegion(QRegion(0, 0, side, side, QRegion::Ellipse));
    silhouette(p, QColor(245, 246, 247));
}

void addPicture(QPainter& p)
{
    person(p);
    // The badge reaches well beyond the circle that person clips to, so with the clip left on its
    // lower right side would be missing.
    p.setClipping(false);
    p.setPen(QPen(Qt::white, 6));
    p.setBrush(mint);
    p.drawEllipse(QPointF(196, 196), 48, 48);
    p.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(196, 172), QPointF(196, 220));
    p.drawLine(QPointF(172, 196), QPointF(220, 196));
}

void changePicture(QPainter& p)
{
    // The back of the profile card: a camera over "Change".
    disc(p, QColor(60, 64, 72), 0);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(68, 70, 120, 84), 14, 14);
    p.drawRoundedRect(QRectF(104, 58, 48, 20), 6, 6);
    // The lens repeats the background's colour, so the camera body seems to have a ring cut out of
    // it around the white centre.
    p.setBrush(QColor(60, 64, 72));
    p.drawEllipse(QPointF(128, 112), 28, 28);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(128, 112), 18, 18);
    text(p, QRectF(0, 164, side, 48), QStringLiteral("Change"), face(heavy, 40), Qt::white);
}

void art(QPainter& p)
{
    disc(p, QColor(255, 149, 0));
    QPainterPath palette;
    palette.addEllipse(QRectF(48, 64, 160, 128));
    // The thumb hole: by the odd-even rule this circle is left unfilled and the orange disc shows
    // through.
    palette.addEllipse(QPointF(150, 160), 16, 16);
    p.setBrush(QColor(255, 236, 200));
    p.drawPath(palette);
    const QList<QPair<QPointF, QColor>> paints{{{92, 104}, QColor(230, 57, 70)},
                                               {{128, 90}, QColor(29, 120, 230)},
                                               {{166, 106}, QColor(46, 180, 90)},
                                               {{90, 146}, QColor(250, 200, 20)}};
    for (const auto& [at, color] : paints) {
        p.setBrush(color);
        p.drawEllipse(at, 14, 14);
    }
}

void english(QPainter& p)
{
    disc(p, QColor(88, 86, 214));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(60, 56, 136, 150), 10, 10);
    text(p, QRectF(60, 56, 136, 150), QStringLiteral("Aa"), face(heavy, 76), QColor(88, 86, 214));
}

void science(QPainter& p)
{
    disc(p, QColor(0, 150, 199));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 10));
    // An ellipse looks the same after half a turn, so three steps of 60 degrees space the orbits
    // evenly. The origin is moved to the centre first because rotate turns about the origin.
    for (int angle : {0, 60, 120}) {
        p.save();
        p.translate(128, 128);
        p.rotate(angle);
        p.drawEllipse(QPointF(0, 0), 92, 34);
        p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(128, 128), 16, 16);
}

void math(QPainter& p)
{
    disc(p, QColor(230, 57, 70));
    // The four boxes of 88 tile the square from 40 to 216, which is centred on 128. The signs are
    // the real minus, times and divide characters (U+2212, U+00D7, U+00F7), not a hyphen, an x and
    // a slash.
    const QFont font = face(heavy, 70);
    text(p, QRectF(40, 40, 88, 88), QStringLiteral("+"), font, Qt::white);
    text(p, QRectF(128, 40, 88, 88), QString(QChar(0x2212)), font, Qt::white);
    text(p, QRectF(40, 128, 88, 88), QString(QChar(0x00D7)), font, Qt::white);
    text(p, QRectF(128, 128, 88, 88), QString(QChar(0x00F7)), font, Qt::white);
}

void history(QPainter& p)
{
    // A columned building.
    disc(p, QColor(162, 120, 80));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(56, 98), QPointF(128, 56), QPointF(200, 98)}));
    for (int x : {68, 104, 140, 176}) {
        // The shift by 2 centres the row: the columns run from 66 to 190, whose middle is 128.
        p.drawRect(QRectF(x - 2, 106, 16, 76));
    }
    p.drawRect(QRectF(52, 186, 152, 16));
}

void language(QPainter& p)
{
    disc(p, QColor(255, 59, 148));
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(52, 64, 152, 104), 24, 24);
    bubble.moveTo(92, 160);
    bubble.lineTo(84, 204);
    bubble.lineTo(128, 164);
    p.setBrush(Qt::white);
    // The tail starts at y = 160, inside the bubble that ends at 168. Merging the two outlines
    // keeps that overlap filled; the odd-even rule would otherwise leave a gap there.
    p.drawPath(bubble.simplified());
    text(p, QRectF(52, 64, 152, 104), QStringLiteral("abc"), face(heavy, 50), QColor(255, 59, 148));
}

// The app's icon, for the desktop's menus: the done mark on a mint tile, with a star for
// the reward it earns.
void appIcon(QPainter& p)
{
    QLinearGradient tile(0, 0, 0, side);
    tile.setColorAt(0, mint.lighter(112));
    tile.setColorAt(1, mint.darker(118));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(12, 12, side - 24, side - 24), 52, 52);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 30, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(60, 136), QPointF(104, 180), QPointF(172, 112)}));
    QPolygonF star;
    // Ten corners 36 degrees apart, alternating between the tips at radius 36 and the notches at
    // 15. The angle starts at -90, which points up because y grows downwards: the first corner is
    // (186, 34), the second about (194.8, 57.9).
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 ? 15 : 36;
        const double angle = qDegreesToRadians(-90 + i * 36.0);
        star << QPointF(186 + radius * qCos(angle), 70 + radius * qSin(angle));
    }
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 204, 0));
    p.drawPolygon(star);
}

void other(QPainter& p)
{
    disc(p, QColor(142, 142, 147));
    p.setBrush(Qt::white);
    for (int x : {76, 128, 180}) {
        p.drawEllipse(QPointF(x, 128), 18, 18);
    }
}
// Each image gets a painter of its own, so the pens, brushes and clips that a drawing leaves
// behind never reach the next one. The path goes to standard output only once the file is written.
bool drawImage(const std::function<void(QPainter&)>& draw, int pixels, const QString& path)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so whatever the drawing leaves uncovered must be
    // cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // At 48 pixels the factor is 48 / 256 = 0.1875, so a 30 unit pen comes out about 5.6 pixels
    // wide. Without the conversion to double the integer division would give 0.
    painter.scale(pixels / double(side), pixels / double(side));
    draw(painter);
    // Painting has to be finished before the image is saved.
    painter.end();
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "make-art: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. It replaces any value already set and lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object is made, because its constructor takes Qt's own options
    // out of argc and argv.
    if (argc != 4) {
        std::fprintf(stderr, "usage: make-art <fonts folder> <images folder> <icons folder>\n");
        return 2;
    }
    const QDir fonts(QString::fromLocal8Bit(argv[1]));
    const QDir images(QString::fromLocal8Bit(argv[2]));
    const QDir icons(QString::fromLocal8Bit(argv[3]));
    // A font that cannot be loaded gives the id -1, which has no families, and value(0) of an
    // empty list is an empty string. Both failures therefore surface in the single check below.
    regular = QFontDatabase::applicationFontFamilies(
                  QFontDatabase::addApplicationFont(fonts.filePath("Lato-Regular.ttf")))
                  .value(0);
    heavy = QFontDatabase::applicationFontFamilies(
                QFontDatabase::addApplicationFont(fonts.filePath("Lato-Heavy.ttf")))
                .value(0);
    if (regular.isEmpty() || heavy.isEmpty()) {
        std::fprintf(stderr, "make-art: the Lato faces are missing from %s\n", argv[1]);
        return 1;
    }
    const QList<QPair<QString, std::function<void(QPainter&)>>> art_{
        {"settings.png", gear},
        {"noProfPic.png", person},
        {"addClass.png", plusInCircle},
        {"checkBullitenBoard.png", checkMark},
        {"addProfPic.png", addPicture},
        {"changeProfPic.png", changePicture},
        {"art.png", art},
        {"english.png", english},
        {"science.png", science},
        {"math.png", math},
        {"history.png", history},
        {"language.png", language},
        {"other.png", other}};
    for (const auto& [name, draw] : art_) {
        // The first image that cannot be written ends the run with status 1; those already written
        // stay.
        if (!drawImage(draw, side, images.filePath(name))) {
            return 1;
        }
    }
    // The desktop's icon theme takes one drawing per size, each at its own pixels.
    for (int size : {48, 64, 128, 256}) {
        if (!drawImage(appIcon, size,
                       icons.filePath(QStringLiteral("quillora-%1.png").arg(size)))) {
            return 1;
        }
    }
    return 0;
}
