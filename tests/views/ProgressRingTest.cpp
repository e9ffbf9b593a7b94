/*
 * Checks a ring that shows a fraction as a percentage text and as an arc drawn clockwise from the
 * top. The text and the clamped fraction change at once, while the drawn fraction follows through
 * an animation, so tests that look at pixels first wait for the two to agree. Colours are sampled
 * from a grabbed image at clock angles, which ties the checks to the ring's geometry and not to a
 * stored picture.
 */
#include "views/ProgressRing.h"

#include "ScreenFixture.h"
#include "kit/Fonts.h"
#include "kit/Palette.h"
#include "kit/Screenshot.h"

#include <QFontMetricsF>
#include <QTest>
#include <cmath>
#include <limits>
#include <numbers>

namespace {
class ProgressRingTest : public ScreenFixture
{
protected:
    ProgressRing* makeRing(int side)
    {
        // The screen owns the ring, so it is deleted with the fixture's screen and the tests don't
        // free it.
        auto* ring = new ProgressRing(screen.get());
        ring->setGeometry(20, 20, side, side);
        ring->show();
        return ring;
    }

    // Waits until the drawn fraction equals the target exactly, so the animation has to end on the
    // target itself and not merely near it. A failed assertion here leaves this helper, not the
    // calling test.
    static void settle(ProgressRing* ring)
    {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return ring->displayedProgress() == ring->progress(); }, 2000));
    }

    // The colour drawn at a clock angle (0 = twelve o'clock, clockwise, degrees) at a given
    // share of the radius from the centre.
    static QColor colourAt(ProgressRing* ring, double degrees, double shareOfRadius)
    {
        const QImage image = ring->grab().toImage();
        const double r = ring->radius() * shareOfRadius;
        // Sine goes to x and cosine is subtracted from y because image y grows downwards: 0
        // degrees gives a point straight above the centre, 90 degrees one to its right.
        const double a = degrees * std::numbers::pi / 180.0;
        const double x = ring->width() / 2.0 + r * std::sin(a);
        const double y = ring->height() / 2.0 - r * std::cos(a);
        return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
    }
};

TEST_F(ProgressRingTest, TextIsTheClampedPercentageWithoutDecimals)
{
    struct Case
    {
        double fraction;
        double clamped;
        QString text;
    };
    // Two thirds is 66.67 percent, so 67% shows that the text is rounded and not cut. NaN needs
    // its own case because comparisons with it are false, which a plain clamp can let through.
    const Case cases[] = {
        {0.0, 0.0, "0%"},
        {0.5, 0.5, "50%"},
        {1.2, 1.0, "100%"},
        {-0.4, 0.0, "0%"},
        {2.0 / 3.0, 2.0 / 3.0, "67%"},
        // 0 points earned of 0 required.
        {std::numeric_limits<double>::quiet_NaN(), 0.0, "0%"},
        {std::numeric_limits<double>::infinity(), 1.0, "100%"},
    };
    ProgressRing* ring = makeRing(150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        ring->setProgress(0.25); // so each case is a change
        ring->setProgress(c.fraction);
        EXPECT_EQ(ring->text(), c.text);
        EXPECT_DOUBLE_EQ(ring->progress(), c.clamped);
        settle(ring);
    }
}

TEST_F(ProgressRingTest, ChangeIsAnimatedToTheNewFraction)
{
    ProgressRing* ring = makeRing(150);
    ring->setProgress(0.5);
    // The event loop hasn't run yet, so nothing is drawn of the new fraction although the text
    // already shows it.
    EXPECT_EQ(ring->displayedProgress(), 0.0);
    EXPECT_EQ(ring->text(), "50%");
    settle(ring);
    EXPECT_DOUBLE_EQ(ring->displayedProgress(), 0.5);

    // A change during a change ends at the latest fraction.
    ring->setProgress(1.0);
    // Gives the event loop a turn, so that the next change meets a running animation and not one
    // that is still waiting to start.
    QTest::qWait(1);
    ring->setProgress(0.2);
    settle(ring);
    // Time for a leftover of the first animation to show itself: if it went on, it would pull the
    // drawn fraction away from 0.2 towards 1.0.
    QTest::qWait(Timing::scaledMilliseconds(1.0));
    EXPECT_DOUBLE_EQ(ring->displayedProgress(), 0.2);
}

TEST_F(ProgressRingTest, FilledArcCoversTheClampedShareClockwiseFromTheTop)
{
    const QColor filled = Palette::ringFilled();
    const QColor unfilled = Palette::ringUnfilled();
    struct Case
    {
        const char* name;
        double fraction;
        QColor atHalfPastOne;   // 45 degrees
        QColor atHalfPastSeven; // 225 degrees
    };
    // Half a ring runs from 0 to 180 degrees, so at 0.5 the sample at 45 degrees is filled and the
    // one at 225 is not.
    const Case cases[] = {
        {"0", 0.0, unfilled, unfilled},        {"50", 0.5, filled, unfilled},
        {"100", 1.0, filled, filled},          {"above 1", 1.7, filled, filled},
        {"below 0", -0.3, unfilled, unfilled},
    };
    ProgressRing* ring = makeRing(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ring->setProgress(c.fraction);
        settle(ring);
        // With a ratio of 0.15 this is 0.925 of the radius, halfway between the ring's edges at
        // 0.85 and 1.0. The inner sample further down is at 0.775, clear of the edge.
        const double middleOfRing = 1.0 - ProgressRing::thicknessRatio / 2.0;
        EXPECT_EQ(colourAt(ring, 45, middleOfRing), c.atHalfPastOne);
        EXPECT_EQ(colourAt(ring, 225, middleOfRing), c.atHalfPastSeven);
        // The ring is 0.15 of the radius thick: nothing of it further in.
        const QColor inside = colourAt(ring, 45, 1.0 - ProgressRing::thicknessRatio * 1.5);
        EXPECT_NE(inside, filled);
        EXPECT_NE(inside, unfilled);
    }
    ring->setProgress(0);
    settle(ring);
    Screenshot::save(ring, "progress-ring-0");
    ring->setProgress(0.5);
    settle(ring);
    Screenshot::save(ring, "progress-ring-50");
    ring->setProgress(1.0);
    settle(ring);
    Screenshot::save(ring, "progress-ring-100");
}

TEST_F(ProgressRingTest, CentreTextShrinksToFitASmallRing)
{
    ProgressRing* large = makeRing(300);
    // 100% is the longest text the clamping allows, so it is the one that has to fit.
    large->setProgress(1.0);
    EXPECT_EQ(large->textFont(), Fonts::named("Avenir Book", 30));

    ProgressRing* small = makeRing(60);
    small->setProgress(1.0);
    const QFont font = small->textFont();
    EXPECT_EQ(font.family(), Fonts::named("Avenir Book", 30).family());
    EXPECT_LT(font.pixelSize(), Fonts::named("Avenir Book", 30).pixelSize());
    // The free width is the diameter inside the ring. A radius of 30 would give 2 * (30 - 4.5) =
    // 51.
    const double inner = 2.0 * (small->radius() - small->ringThickness());
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(small->text()), inner);
}
} // namespace
