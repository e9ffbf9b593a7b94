#pragma once

#include "kit/TextRun.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

// A read-only text, drawn by the kit (plain or with styled runs).
class Label : public QWidget
{
    Q_OBJECT

public:
    explicit Label(QWidget* parent = nullptr);
    explicit Label(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text); // clears any styled runs
    QString text() const { return content; }
    // Attributed text: the whole text, with runs overriding font/colour of parts.
    void setAttributedText(const QString& text, const QList<TextRun>& runs);
    QList<TextRun> textRuns() const { return runs; }
    // The font in effect at character index (the runs' or the label's).
    QFont fontAt(int index) const;

    void setTextFont(const QFont& font);
    QFont textFont() const { return fontValue; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return color; }
    void setTextAlignment(Qt::Alignment alignment);
    Qt::Alignment textAlignment() const { return alignment; }
    // 1 (default) keeps one line, ending in "…" when it does not fit; 0 wraps onto as
    // many lines as needed.
    void setNumberOfLines(int lines);
    int numberOfLines() const { return lines; }
    // Shrinks the font (down to half) until one line fits the width; a wrapping label
    // shrinks it until its longest word fits, so that lines break between words only.
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    // The font's scale for a wrapping label at width: below 1 when a word is wider.
    double wordFitFactor(int width) const;

    // The size the text needs (one line, or wrapped to the current width).
    QSize sizeThatFits() const;
    void sizeToFit();

    QSize sizeHint() const override;
    // A wrapping label is as tall as its text at the width it is given.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // The text as drawn: a single line that does not fit is cut and ends in "…".
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shown
    {
        QString text;
        QList<TextRun> runs;
        double factor = 1.0;
    };
    Shown shown() const;
    QSizeF measure(int width) const;

    QString content;
    QList<TextRun> runs;
    QFont fontValue;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    int lines = 1;
    bool adjustsToFit = false;
};
