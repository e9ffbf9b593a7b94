/*
 * Draws and measures a text, plain or in styled runs, through QTextLayout. Sizing goes through
 * measure(), which lays out the whole text, while painting asks shown() what really appears: the
 * text, its runs and a font scale, possibly shrunk or cut. Both build their formats and lines with
 * the same helpers, so a size computed for a wrapping label matches what is drawn at that width.
 * Setters that can change the needed size call updateGeometry() as well as update(); colour and
 * alignment only repaint.
 */
#include "kit/Label.h"

#include "kit/Accessibility.h"
#include "kit/Fonts.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace {
// A QFont is sized either in pixels or in points, and pixelSize() is -1 for the latter, hence the
// two branches. Pixel sizes are whole numbers and are rounded down so that the result is not
// larger than asked: 17 px at 0.5 gives 8. They stop at 1, since Qt rejects a pixel size of 0.
QFont scaled(QFont font, double factor)
{
    if (factor >= 1.0) {
        return font;
    }
    if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, static_cast<int>(std::floor(font.pixelSize() * factor))));
    } else {
        font.setPointSizeF(font.pointSizeF() * factor);
    }
    return font;
}

// Lays text out at width (unbounded for one line) and returns the laid-out size.
QSizeF layOut(QTextLayout& layout, int lines, double width)
{
    layout.beginLayout();
    double y = 0;
    double widest = 0;
    int count = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // With no width to wrap at, a huge column count keeps the text from being broken for lack
        // of room.
        if (lines == 1 || width <= 0) {
            line.setNumColumns(std::numeric_limits<int>::max() / 2);
        } else {
            line.setLineWidth(width);
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        ++count;
        // A limit of 0 never stops the loop, so lines are made until the text runs out.
        if (lines > 0 && count >= lines) {
            break;
        }
    }
    layout.endLayout();
    return {widest, y};
}

// Run fonts are scaled by the same factor as the label's own font, so mixed sizes keep their
// proportions apart from rounding.
QList<QTextLayout::FormatRange> formatsFor(const QList<TextRun>& runs, double factor)
{
    QList<QTextLayout::FormatRange> formats;
    for (const TextRun& run : runs) {
        QTextCharFormat format;
        format.setFont(scaled(run.font, factor));
        if (run.color) {
            format.setForeground(*run.color);
        }
        formats.append({run.start, run.length, format});
    }
    return formats;
}

// The runs over the first cut letters; the run that styles the last of them also styles
// the ellipsis that follows.
QList<TextRun> runsBefore(const QList<TextRun>& runs, int cut)
{
    QList<TextRun> kept;
    for (TextRun run : runs) {
        const int end = std::min(run.start + run.length, cut);
        if (end <= run.start) {
            continue;
        }
        // The ellipsis will sit at index cut, so a run reaching the cut grows by one letter. A run
        // at 2 of length 6 with cut 5 ends at 5 and gets length 3 + 1 = 4, covering letters 2 to 4
        // and the ellipsis.
        run.length = end - run.start + (end == cut ? 1 : 0);
        kept.append(run);
    }
    return kept;
}
} // namespace

Label::Label(QWidget* parent) : Label(QString(), parent) {}

Label::Label(const QString& text, QWidget* parent)
    : QWidget(parent), content(text), fontValue(Fonts::systemFont(17)), color(Qt::black)
{}

void Label::setText(const QString& text)
{
    // Compared before content is overwritten, so that accessibility hears only of real changes.
    // Setting the same text again still drops the runs and repaints.
    const bool renamed = text != content;
    content = text;
    if (renamed) {
        Accessibility::nameChanged(this);
    }
    runs.clear();
    updateGeometry();
    update();
}

void Label::setAttributedText(const QString& text, const QList<TextRun>& textRuns)
{
    const bool renamed = text != content;
    content = text;
    runs = textRuns;
    if (renamed) {
        Accessibility::nameChanged(this);
    }
    updateGeometry();
    update();
}

QFont Label::fontAt(int index) const
{
    QFont result = fontValue;
    for (const TextRun& run : runs) {
        if (index >= run.start && index < run.start + run.length) {
            result = run.font; // later runs win, as later attributes do
        }
    }
    return result;
}

void Label::setTextFont(const QFont& font)
{
    fontValue = font;
    updateGeometry();
    update();
}

void Label::setTextColor(const QColor& textColor)
{
    color = textColor;
    update();
}

void Label::setTextAlignment(Qt::Alignment value)
{
    alignment = value;
    update();
}

void Label::setNumberOfLines(int value)
{
    // Negative counts become 0, which means no limit.
    lines = std::max(0, value);
    updateGeometry();
    update();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    adjustsToFit = adjusts;
    updateGeometry();
    update();
}

// Returns 1 for a single line, whose shrinking is worked out in shown(). A widest word of 200 at
// width 150 gives 0.75; at width 80 the ratio 0.4 is raised to 0.5, and the word is then broken
// inside by the wrap mode.
double Label::wordFitFactor(int atWidth) const
{
    if (lines == 1 || !adjustsToFit || atWidth <= 0) {
        return 1.0;
    }
    // The widest word, each letter in its own run's font; a little room is left for what
    // a sum of advances leaves out (kerning, rounding).
    double widest = 0;
    double word = 0;
    for (int i = 0; i < content.size(); ++i) {
        if (content.at(i).isSpace()) {
            word = 0;
            continue;
        }
        word += QFontMetricsF(fontAt(i)).horizontalAdvance(content.at(i));
        widest = std::max(widest, word * 1.02);
        if (content.at(i) == QLatin1Char('-')) {
            word = 0; // a line may break after a hyphen, as between words
        }
    }
    return widest > atWidth ? std::max(0.5, atWidth / widest) : 1.0;
}

// For a single line the width is ignored and the factor is 1, so the result is the natural,
// unshrunk and uncut size. shown() relies on that to tell whether the text overflows.
QSizeF Label::measure(int atWidth) const
{
    const double factor = wordFitFactor(atWidth);
    QTextLayout layout(content, scaled(fontValue, factor));
    layout.setFormats(formatsFor(runs, factor));
    if (lines != 1 && atWidth > 0) {
        QTextOption option(alignment & Qt::AlignHorizontal_Mask);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
    }
    return layOut(layout, lines, lines == 1 ? 0 : atWidth);
}

QSize Label::sizeThatFits() const
{
    // Rounded up, since a size rounded down could be a fraction too small for the text. A wrapping
    // label is measured at its current width, so the answer changes after a resize.
    const QSizeF size = measure(width());
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

bool Label::hasHeightForWidth() const
{
    return lines != 1;
}

int Label::heightForWidth(int atWidth) const
{
    return static_cast<int>(std::ceil(measure(atWidth).height()));
}

Label::Shown Label::shown() const
{
    Shown result{content, runs, 1.0};
    if (lines != 1) {
        result.factor = wordFitFactor(width());
        return result;
    }
    if (content.isEmpty() || width() <= 0) {
        return result;
    }
    const int natural = sizeThatFits().width();
    if (adjustsToFit && natural > width() && natural > 0) {
        // At width 100, a natural width of 160 gives 0.625 and fits; 250 would need 0.4, is held
        // at 0.5, still takes 125 and goes on to be cut.
        result.factor = std::max(0.5, static_cast<double>(width()) / natural);
    }
    if (natural * result.factor <= width()) {
        return result;
    }
    // Cut where the text and an ellipsis in the font of the last kept letter fit.
    QTextLayout layout(content, scaled(fontValue, result.factor));
    layout.setFormats(formatsFor(runs, result.factor));
    layOut(layout, 1, 0);
    const QTextLine line = layout.lineAt(0);
    const QChar ellipsis(0x2026);
    // xToCursor picks the nearest boundary, which may lie past the width, and leaves no room for
    // the ellipsis; the loop below steps back until both fit.
    int cut = line.xToCursor(width(), QTextLine::CursorBetweenCharacters);
    while (cut > 0) {
        // Worked out anew at each step, because the letter before the cut, and so the ellipsis
        // font, may belong to another run.
        const double room =
            width() -
            QFontMetricsF(scaled(fontAt(cut - 1), result.factor)).horizontalAdvance(ellipsis);
        if (line.cursorToX(cut) <= room) {
            break;
        }
        // Moves by whole cursor positions, so a surrogate pair or combined character is not split.
        cut = layout.previousCursorPosition(cut);
    }
    // Drops spaces before the ellipsis, so "Hello " becomes "Hello…". When nothing fits, cut
    // reaches 0 and the ellipsis stands alone.
    while (cut > 0 && content.at(cut - 1).isSpace()) {
        --cut;
    }
    result.text = content.left(cut) + ellipsis;
    result.runs = runsBefore(runs, cut);
    return result;
}

QString Label::shownText() const
{
    return shown().text;
}

void Label::sizeToFit()
{
    resize(sizeThatFits());
}

QSize Label::sizeHint() const
{
    return sizeThatFits();
}

void Label::paintEvent(QPaintEvent* event)
{
    (void)event;
    if (content.isEmpty()) {
        return;
    }
    const Shown drawn = shown();
    QTextLayout layout(drawn.text, scaled(fontValue, drawn.factor));
    layout.setFormats(formatsFor(drawn.runs, drawn.factor));
    const bool wraps = lines != 1 && width() > 0;
    if (wraps) {
        // Wrapped lines are aligned one by one within the label's width.
        QTextOption option(alignment & Qt::AlignHorizontal_Mask);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
    }
    const QSizeF size = layOut(layout, lines, wraps ? width() : 0);

    double x = 0;
    // The layout has already aligned each wrapped line within the full width; shifting the block
    // too would move the text twice.
    if (wraps) {
        x = 0;
    } else if (alignment & Qt::AlignHCenter) {
        x = (width() - size.width()) / 2.0;
    } else if (alignment & Qt::AlignRight) {
        x = width() - size.width();
    }
    // Centred vertically unless a flag says otherwise. Text taller than the label gets a negative
    // y and overflows equally above and below.
    double y = (height() - size.height()) / 2.0;
    if (alignment & Qt::AlignTop) {
        y = 0;
    } else if (alignment & Qt::AlignBottom) {
        y = height() - size.height();
    }
    QPainter painter(this);
    // The pen colours text whose run sets no colour of its own.
    painter.setPen(color);
    layout.draw(&painter, QPointF(x, y));
}
