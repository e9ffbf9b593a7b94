/*
 * Drives a ListLoader by hand, so that each test decides when a load is answered and in what
 * order. The load function given to the loader only appends its Finish callback to pending;
 * answer() and fail() call one of these callbacks later. A successful answer passes a closure that
 * writes rows, so rows changes only when the loader runs that closure. Store events are emitted
 * directly on ObjectStore::shared(), and screens are pushed and popped on a real navigation stack
 * to cover and uncover the list.
 */
#include "views/ListLoader.h"

#include "kit/NavigationController.h"
#include "kit/ViewController.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "views/ChangeWatch.h"
#include "views/FailureAlert.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// A list screen whose loads the test answers by hand, in any order, as a store would answer
// late or not at all.
class ListLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        screen = new ViewController;
        loader = new ListLoader(
            screen, {"Task"}, [this](const ListLoader::Finish& finish) { pending.append(finish); },
            [this] { ++changes; });
        stack = new NavigationController(screen);
        window.setRootViewController(stack);
        window.show();
        // The tests must start with the screen in front, because an answer that arrives while
        // another screen covers it is held back.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return screen->appearance() == ViewController::Appearance::Appeared; }, 5000));
    }

    // Answers the load issued `index`th (0: the first) with rows, or with an error.
    void answer(int index, const QStringList& found)
    {
        // Callbacks are never removed from pending, so an index keeps meaning the same load and
        // answers can come out of order. The closure copies found, since the loader may run it
        // after this call has returned.
        pending.at(index)({}, [this, found] { rows = found; });
    }
    void fail(int index)
    {
        pending.at(index)(StoreError("network", "The store cannot be reached."), {});
    }
    // Only the kind varies: repeated calls with one kind emit identical events.
    static void tell(const QString& kind)
    {
        StoreEvent event;
        event.kind = kind;
        event.objectId = "x1";
        event.sequence = 1;
        emit ObjectStore::shared().recordChanged(event);
    }

    Window window;
    NavigationController* stack = nullptr;
    ViewController* screen = nullptr;
    ListLoader* loader = nullptr;
    QList<ListLoader::Finish> pending;
    QStringList rows;
    int changes = 0;
};

TEST_F(ListLoaderTest, AFailedFirstLoadShowsTheRetryRowWhichLoadsAgain)
{
    loader->load();
    EXPECT_EQ(loader->placeholderText("Loading tasks..."), "Loading tasks...");
    EXPECT_FALSE(loader->retryTapped()) << "the loading row leads nowhere";
    fail(0);
    EXPECT_TRUE(loader->isFailed());
    EXPECT_EQ(loader->placeholderText("Loading tasks..."), FailureAlert::retryRowText);
    EXPECT_TRUE(loader->retryTapped());
    // An assertion that stops the test, because answer(1) below needs a second entry in pending.
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(loader->placeholderText("Loading tasks..."), "Loading tasks...");
    answer(1, {"Essay"});
    EXPECT_TRUE(loader->isLoaded());
    EXPECT_EQ(rows, QStringList{"Essay"});
}

TEST_F(ListLoaderTest, OnlyTheLatestLoadFillsTheList)
{
    loader->load();
    loader->load();
    fail(0);
    EXPECT_FALSE(loader->isFailed()) << "the failure of an earlier load says nothing";
    answer(1, {"new"});
    // These reloads get indexes 2 and 3. Index 3 is answered first, so the late answer to 2 must
    // not replace "newest".
    loader->reload();
    loader->reload();
    answer(3, {"newest"});
    answer(2, {"older"}); // late
    EXPECT_EQ(rows, QStringList{"newest"});
}

TEST_F(ListLoaderTest, AReloadAfterAChangeKeepsTheListShownAndAFailedOneLeavesIt)
{
    loader->load();
    answer(0, {"Essay"});
    // Taken after the first answer, so that only calls caused by the reload are compared.
    const int shownChanges = changes;
    loader->reload();
    EXPECT_TRUE(loader->isLoaded()) << "no loading row over the list";
    EXPECT_EQ(changes, shownChanges);
    fail(1);
    EXPECT_TRUE(loader->isLoaded());
    EXPECT_EQ(rows, QStringList{"Essay"});
    EXPECT_EQ(changes, shownChanges) << "nothing to redraw";
    loader->reload();
    answer(2, {"Essay", "Poem"});
    EXPECT_EQ(rows, (QStringList{"Essay", "Poem"}));
}

TEST_F(ListLoaderTest, ABurstOfChangesOfAShownKindIsOneReloadWithinASecond)
{
    loader->load();
    answer(0, {});
    for (int i = 0; i < 5; ++i) {
        tell("Task");
    }
    tell("Reward"); // not shown here
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.size() == 2; }, 1000));
    // The first reload has already been issued; the extra wait gives a wrongly issued second one
    // time to show up.
    QTest::qWait(2 * ChangeWatch::burstMilliseconds);
    EXPECT_EQ(pending.size(), 2) << "one reload for the burst";

    tell("Reward");
    QTest::qWait(2 * ChangeWatch::burstMilliseconds);
    EXPECT_EQ(pending.size(), 2) << "a kind the list does not show";

    // Checked without waiting: unlike a record change, this signal issues its load during the
    // emit.
    emit ObjectStore::shared().reloadNeeded();
    EXPECT_EQ(pending.size(), 3) << "the store asked for everything shown to be loaded again";
}

TEST_F(ListLoaderTest, AScreenUnderAnotherLoadsAgainOnlyWhenItIsInFrontAgain)
{
    loader->load();
    answer(0, {});
    auto* editor = new ViewController;
    stack->pushViewController(editor, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editor->appearance() == ViewController::Appearance::Appeared; }, 5000));
    tell("Task");
    emit ObjectStore::shared().reloadNeeded();
    QTest::qWait(2 * ChangeWatch::burstMilliseconds);
    // The one entry is the first load; neither signal has added another.
    EXPECT_EQ(pending.size(), 1) << "nothing shows through the screen in front";
    stack->popViewControllerAnimated(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.size() == 2; }, 5000));
    QTest::qWait(2 * ChangeWatch::burstMilliseconds);
    EXPECT_EQ(pending.size(), 2) << "once for all it missed";
}

TEST_F(ListLoaderTest, AnAnswerThatComesUnderAnotherScreenFillsTheListOnceItIsInFront)
{
    loader->load();
    auto* editor = new ViewController;
    stack->pushViewController(editor, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editor->appearance() == ViewController::Appearance::Appeared; }, 5000));
    answer(0, {"Essay"});
    EXPECT_TRUE(rows.isEmpty()) << "what the editor holds unsaved never shows under it";
    stack->popViewControllerAnimated(false);
    // Waits for the loader rather than for pending, which must stay at 1 here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->isLoaded(); }, 5000));
    EXPECT_EQ(rows, QStringList{"Essay"});
    EXPECT_EQ(pending.size(), 1) << "filled from the answer it had, not loaded again";
}

} // namespace
