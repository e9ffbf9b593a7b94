#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

// A ring filled clockwise from the top by a fraction, with the percentage as centred text.
// The fraction is clamped to 0..1 for the arc and the text; a change is animated.
class ProgressRing : public QWidget
{
    Q_OBJECT

public:
    static constexpr double animationSeconds = 0.5;
    static constexpr double thicknessRatio = 0.15; // of the radius
    static constexpr double textPointSize = 30;

    explicit ProgressRing(QWidget* parent = nullptr);

    // Above 1 shows a full ring, below 0 (or not a number) an empty one. The text changes
    // at once; the arc moves to the new fraction over 0.5 s.
    void setProgress(double fraction);
    // The clamped fraction last set.
    double progress() const { return target; }
    // The fraction the arc shows at this moment (between the old and new while animating).
    double displayedProgress() const { return shown; }
    // "50%" for 0.5: the clamped fraction times 100, no decimals, then a percent sign.
    QString text() const;
    // The centre text's font: "Avenir Book" 30, smaller when the text would not fit inside.
    QFont textFont() const;
    double radius() const;
    double ringThickness() const { return radius() * thicknessRatio; }

    QSize sizeHint() const override { return {150, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF ringRect() const;
    double innerDiameter() const;

    double target = 0;
    double shown = 0;
    int animationGeneration = 0;
};
