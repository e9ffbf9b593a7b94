/*
 * Runs timers and widget animations at a raised speed and checks when, and how often, their
 * callbacks run. Each test sets the speed first, starts a timer or an animation, then keeps the
 * event loop turning through QTest while it watches a counter or flag. The speed belongs to the
 * whole process, so the fixture puts it back to 1 after each test.
 */
#include "kit/Timing.h"

#include "kit/Animation.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class TimingTest : public ::testing::Test
{
protected:
    void TearDown() override { Timing::setSpeed(1); }
};

TEST_F(TimingTest, SpeedScalesTimersSoATwoSecondHoldIsQuick)
{
    Timing::setSpeed(100);
    // 2.0 seconds are 2000 ms, and 2000 / 100 = 20.
    EXPECT_EQ(Timing::scaledMilliseconds(2.0), 20);
    QObject context;
    int fired = 0;
    QElapsedTimer clock;
    clock.start();
    Timing::after(2.0, &context, [&fired] { ++fired; });
    EXPECT_EQ(fired, 0); // never inside the call that schedules it
    EXPECT_TRUE(QTest::qWaitFor([&fired] { return fired > 0; }, 1000));
    EXPECT_LT(clock.elapsed(), 1000);
    // Twice the scaled delay of 20 ms, so a timer that repeated would have fired again by now.
    QTest::qWait(40);
    EXPECT_EQ(fired, 1);

    Timing::setSpeed(1);
    EXPECT_EQ(Timing::scaledMilliseconds(2.0), 2000);
    Timing::setSpeed(0); // ignored
    EXPECT_EQ(Timing::speed(), 1.0);
}

TEST_F(TimingTest, TimerDiesWithItsContext)
{
    Timing::setSpeed(100);
    int fired = 0;
    {
        // The context is destroyed at the end of this block, before the event loop has had a
        // chance to deliver the 5 ms timer.
        QObject context;
        Timing::after(0.5, &context, [&fired] { ++fired; });
    }
    QTest::qWait(30);
    EXPECT_EQ(fired, 0);
}

TEST_F(TimingTest, GeometryAnimationEndsAtTheTargetAndCompletesOnce)
{
    Timing::setSpeed(50);
    QWidget view;
    view.setGeometry(0, 0, 0, 0);
    int done = 0;
    const QRect target(87, 37, 75, 75);
    Animation::animateGeometry(&view, target, 0.5, [&done] { ++done; });
    EXPECT_TRUE(QTest::qWaitFor([&done] { return done > 0; }, 1000));
    EXPECT_EQ(view.geometry(), target);
    // The animation lasts 10 ms at this speed, so a second completion would show within this wait.
    QTest::qWait(30);
    EXPECT_EQ(done, 1);
}

TEST_F(TimingTest, FlipChangesTheContentHalfwayAndRestoresTheFrame)
{
    Timing::setSpeed(50);
    QWidget card;
    card.setGeometry(10, 10, 120, 120);
    int changes = 0;
    bool done = false;
    Animation::flipFromRight(
        &card, 0.5, [&changes] { ++changes; }, [&done] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&done] { return done; }, 1000));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(card.geometry(), QRect(10, 10, 120, 120));
}

} // namespace
