/*
 * Drives a loading overlay from its first layout to its removal: where the panel and its text line
 * sit, how the screen is dimmed, and how the done mark ends it. The tests call startLoading before
 * reading the panel or the line, since the panel doesn't exist until then. The later tests hand a
 * continuation to displayDoneAndPopToViewController and let the event loop run, checking that it
 * runs once after removal, or not at all when the screen goes first.
 */
#include "views/LoadingView.h"

#include "ScreenFixture.h"
#include "kit/Fonts.h"
#include "kit/ImageView.h"
#include "kit/Label.h"
#include "kit/Screenshot.h"

#include <QPointer>
#include <QTest>

namespace {
const double W = Window::screenBounds().width();
const double H = Window::screenBounds().height();

struct OverlayCase
{
    const char* name;
    QString text;
    bool hasNavBar;
    // Expected y of the panel in the overlay's coordinates, in points, so it may end in a half.
    double panelTop;
};

class LoadingViewTest : public ScreenFixture
{
};

TEST_F(LoadingViewTest, PlacesPanelAndLineByTheNavigationBarFlag)
{
    // With H = 667 the panel top is 258.5 without a bar, which centres its 150 points, and 214.5
    // with one, 44 higher. The text length must not move it.
    const OverlayCase cases[] = {
        {"without bar", "Deleting...", false, H / 2 - 75},
        {"with bar", "Claiming...", true, H / 2 - 119},
        {"with bar, long text", "Marking incomplete... and then a good deal more", true,
         H / 2 - 119},
    };
    for (const OverlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* overlay = new LoadingView(c.text, c.hasNavBar, screen.get());
        EXPECT_EQ(overlay->geometry(), QRect(0, 0, 375, 667));
        EXPECT_EQ(overlay->popUp(), nullptr);
        overlay->startLoading();

        const QRect panel = overlay->popUp()->geometry();
        expectNear(panel.x(), W / 2 - 125, "panel x");
        expectNear(panel.y(), c.panelTop, "panel y");
        EXPECT_EQ(panel.size(), QSize(250, 150));

        Label* line = overlay->loadingLabel();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), c.text);
        EXPECT_EQ(line->textFont(), Fonts::named("Avenir Book", 24));
        const QSize size = line->sizeThatFits();
        ASSERT_GT(size.height(), 0);
        // The line's frame is relative to the panel, so the centre is 125, 75, half of 250 by 150.
        // The size must be the label's natural one, neither stretched nor cut.
        const QRect frame = overlay->loadingLabelFrame();
        EXPECT_EQ(frame.size(), size);
        expectNear(frame.x(), 125 - size.width() / 2.0, "line x");
        expectNear(frame.y(), 75 - size.height() / 2.0, "line y");
        delete overlay;
    }
}

TEST_F(LoadingViewTest, LongLoadingLineRunsPastThePanelUnclipped)
{
    auto* overlay = new LoadingView("Updating the whole task list...", true, screen.get());
    overlay->startLoading();
    Screenshot::save(screen.get(), "loading-view-long-text");

    const QRect frame = overlay->loadingLabelFrame();
    // These two are preconditions of the test: a text or font change that makes the line narrower
    // than the panel would leave nothing to overhang.
    ASSERT_GT(frame.width(), 250);
    ASSERT_LT(frame.width(), 375); // wider than the panel, not than the screen
    EXPECT_LT(frame.left(), 0);
    EXPECT_GT(frame.right(), 250);
    // All of the line is drawn, not only the part over the panel.
    EXPECT_EQ(overlay->loadingLabel()->visibleRegion().boundingRect(),
              overlay->loadingLabel()->rect());
}

TEST_F(LoadingViewTest, DimsTheScreenAndTakesItsTouches)
{
    auto* below = new QWidget(screen.get());
    below->setGeometry(10, 10, 40, 40);
    below->show();
    auto* overlay = new LoadingView("Deleting...", true, screen.get());
    overlay->startLoading();
    Screenshot::save(screen.get(), "loading-view-loading");

    // The point 30, 30 lies inside the widget below, which covers 10 to 49 both ways, so finding
    // the overlay there shows that it is the one to get the touch.
    EXPECT_EQ(screen->childAt(30, 30), overlay);
    // White below, black at 0.6 over it: 40 % of white is left.
    const QColor dimmed = screen->grab().toImage().pixelColor(300, 20);
    // 255 * 0.4 = 102, with 2 either way for rounding.
    EXPECT_NEAR(dimmed.red(), 102, 2);
    EXPECT_NEAR(dimmed.green(), 102, 2);
    EXPECT_NEAR(dimmed.blue(), 102, 2);
}

TEST_F(LoadingViewTest, DoneMarkGrowsHoldsThenContinuationRunsOnceAfterRemoval)
{
    // Slow enough that the hold can be observed on a busy machine.
    Timing::setSpeed(holdObservingSpeed);
    // The overlay deletes itself after removal, so a guarded pointer is needed to see it go and to
    // avoid reading it afterwards.
    QPointer<LoadingView> overlay = new LoadingView("Deleting...", true, screen.get());
    overlay->startLoading();
    int runs = 0;
    bool removedWhenRun = false;
    const auto continuation = [&] {
        ++runs;
        // Recorded inside the continuation because the order matters: the overlay must already be
        // detached and hidden at that moment, yet not deleted.
        removedWhenRun = overlay && overlay->parentWidget() == nullptr && !overlay->isVisible();
    };
    QElapsedTimer clock;
    clock.start();
    overlay->displayDoneAndPopToViewController(continuation);
    overlay->displayDoneAndPopToViewController(continuation); // used once: ignored

    EXPECT_EQ(overlay->loadingLabel(), nullptr);
    ImageView* mark = overlay->doneImageView();
    ASSERT_NE(mark, nullptr);
    // No event loop has run since the call, so the growth is still at its start, an empty
    // rectangle.
    EXPECT_EQ(mark->geometry(), QRect(0, 0, 0, 0));
    EXPECT_FALSE(mark->image().isNull());

    // The overlay is checked first, so the mark's plain pointer isn't read once the overlay is
    // gone.
    const auto grown = [&] { return overlay && mark->size() == QSize(75, 75); };
    ASSERT_TRUE(QTest::qWaitFor(grown, 2000));
    // Centred in the panel: (250 - 75) / 2 = 87.5 and (150 - 75) / 2 = 37.5.
    expectNear(mark->x(), 87.5, "mark x");
    expectNear(mark->y(), 37.5, "mark y");
    Screenshot::save(screen.get(), "loading-view-done");
    // Grown but still holding: in place, continuation not yet run.
    EXPECT_EQ(overlay->parentWidget(), screen.get());
    EXPECT_EQ(runs, 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 2000));
    // Growth of 0.5 s plus a hold of 2.0 s is 500 ms at speed 5, and the 0.9 allowance makes the
    // bound 450 ms.
    EXPECT_GE(clock.elapsed(), atLeastMilliseconds(2.5));
    EXPECT_TRUE(removedWhenRun);
    // Removed overlays delete themselves; nothing runs a second time meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isNull(); }, 2000));
    // Longer than the whole 2.5 s sequence, so a second run started by the ignored call would have
    // shown up by now.
    QTest::qWait(Timing::scaledMilliseconds(3.0));
    EXPECT_EQ(runs, 1);
}

TEST_F(LoadingViewTest, DestroyedScreenNeverRunsTheContinuation)
{
    auto* overlay = new LoadingView("Claiming...", true, screen.get());
    overlay->startLoading();
    int runs = 0;
    overlay->displayDoneAndPopToViewController([&] { ++runs; });
    // Destroying the screen deletes the overlay as its child while the done sequence is still
    // pending. The wait that follows outlasts that sequence.
    screen.reset();
    QTest::qWait(Timing::scaledMilliseconds(3.0));
    EXPECT_EQ(runs, 0);
}
} // namespace
