/*
 * Checks one collection cell on a bare test screen by setting it up repeatedly and comparing its
 * label, icon and layer with what was passed in. The same cell is reused within a test on purpose,
 * since what survives or is dropped between two set-ups is the point. Picture loads finish later
 * through the event loop, so the store tests count the cell's finished signals and look at the
 * icon only after the expected count.
 */
#include "views/ClassCollectionViewCell.h"

#include "PictureUsers.h"
#include "ScreenFixture.h"
#include "kit/ImageView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "kit/Screenshot.h"

#include <QSignalSpy>

namespace {
// The colour of the stored test picture, recognised again in the icon once it has loaded.
const QColor red(255, 0, 0);

class ClassCollectionViewCellTest : public ScreenFixture
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        // The base SetUp must run first, as screen is used as the parent here. Qt deletes the cell
        // together with that parent, so no teardown is needed.
        cell = new ClassCollectionViewCell(QStringLiteral("childCell"), screen.get());
        cell->setGeometry(10, 10, 100, 100);
        cell->setAutoFillBackground(true); // the screens give items a white background
        cell->show();
    }

    // Round means clipped to a corner radius of exactly half the width. Dividing by 2.0 keeps the
    // half for odd widths: 45 needs 22.5. A view without a layer counts as not round.
    bool iconIsRound() const
    {
        const Layer* look = Layer::find(cell->classIconImageView());
        return look != nullptr && look->masksToBounds() &&
               look->cornerRadius() == cell->classIconImageView()->width() / 2.0;
    }

    // Converted because QImage compares by content, while QPixmap has no such comparison.
    QImage icon() const { return cell->classIconImageView()->image().toImage(); }

    ClassCollectionViewCell* cell = nullptr;
};

TEST_F(ClassCollectionViewCellTest, SetsTextColourIconAndRounding)
{
    const QPixmap math = Images::named("math.png");
    const QPixmap addClass = Images::named("addClass.png");
    // Two null images compare equal, so without these checks a missing resource would let the icon
    // comparisons below pass.
    ASSERT_FALSE(math.isNull());
    ASSERT_FALSE(addClass.isNull());

    cell->setUpCellWithLabelText("Biology 2", math, Palette::black(), false);
    Screenshot::save(cell, "class-cell-class");
    EXPECT_EQ(cell->classNameLabel()->text(), "Biology 2");
    EXPECT_EQ(cell->classNameLabel()->textColor(), Palette::black());
    EXPECT_EQ(icon(), math.toImage());
    EXPECT_FALSE(iconIsRound());

    cell->setUpCellWithLabelText("Join Class", addClass, Palette::accent(), false);
    Screenshot::save(cell, "class-cell-join-class");
    // The accent is spelled out as numbers here, so a change to the palette's value fails the
    // test.
    EXPECT_EQ(cell->classNameLabel()->textColor(), Palette::rgb(70, 225, 182));
    EXPECT_EQ(icon(), addClass.toImage());

    // Rounding is only ever added: set up again with circular false, the icon stays round.
    cell->setUpCellWithLabelText("Add Child", addClass, Palette::accent(), true);
    EXPECT_TRUE(iconIsRound());
    cell->setUpCellWithLabelText("Ann", QPixmap(), Palette::black(), false);
    EXPECT_TRUE(iconIsRound());
    EXPECT_TRUE(cell->classIconImageView()->image().isNull());
}

class ClassCollectionViewCellStoreTest : public ClassCollectionViewCellTest
{
protected:
    PictureUsers people;
};

// One spy runs through all three cases, so its count adds up: Mo's failed load makes 1 and Kim's
// makes 2. Nat has no picture to load and gets the fallback at once, with no signal expected.
TEST_F(ClassCollectionViewCellStoreTest, ChildPictureLandsFallsBackOrStaysEmpty)
{
    people.add("kid@school.org", "Kim Kid", PictureUsers::png(red));
    Record noPicture(Kind::User);
    noPicture.set(Key::fullName, "Nat Nopic");
    QSignalSpy loads(cell, &ClassCollectionViewCell::pictureLoadFinished);

    cell->setUpCellWithLabelText("Nat", QPixmap(), Palette::black(), true);
    cell->loadPictureOfUser(noPicture);
    EXPECT_EQ(icon(), Images::named("noProfPic.png").toImage());
    EXPECT_TRUE(iconIsRound());

    cell->setUpCellWithLabelText("Mo", QPixmap(), Palette::black(), true);
    cell->loadPictureOfUser(PictureUsers::withMissingPicture("Mo Missing"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 1; }, TestServer::waitMs));
    // A load that fails still signals its end but leaves the icon empty; the fallback picture is
    // only for users without a picture.
    EXPECT_TRUE(cell->classIconImageView()->image().isNull());

    cell->setUpCellWithLabelText("Kim", QPixmap(), Palette::black(), true);
    cell->loadPictureOfUser(people.fetch("kid@school.org"));
    EXPECT_TRUE(cell->classIconImageView()->image().isNull()); // nothing until the bytes come
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 2; }, TestServer::waitMs));
    // The centre pixel exists at whatever size the picture has, so the check does not depend on
    // its dimensions.
    EXPECT_EQ(icon().pixelColor(icon().width() / 2, icon().height() / 2), red);
    EXPECT_TRUE(iconIsRound());
    EXPECT_EQ(cell->classNameLabel()->text(), "Kim");
    Screenshot::save(cell, "class-cell-child");
}

TEST_F(ClassCollectionViewCellStoreTest, LateChildPictureDoesNotLandOnTheReusedItem)
{
    people.add("kid@school.org", "Kim Kid", PictureUsers::png(red));
    const Record kim = people.fetch("kid@school.org");
    QSignalSpy loads(cell, &ClassCollectionViewCell::pictureLoadFinished);
    const QPixmap addClass = Images::named("addClass.png");

    cell->setUpCellWithLabelText("Kim", QPixmap(), Palette::black(), true);
    cell->loadPictureOfUser(kim);
    // No events are processed between the load and this set-up, so Kim's picture is still on its
    // way when the item changes hands.
    cell->setUpCellWithLabelText("Add Child", addClass, Palette::accent(), true);
    // The dropped load still signals its end. Checking the icon before that would pass even if the
    // late picture landed afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 1; }, TestServer::waitMs));
    EXPECT_EQ(icon(), addClass.toImage());

    // The empty pixmap removes the icon left from above, so the null check at the end can only
    // fail through a late picture. This time prepareForReuse alone has to drop the load.
    cell->setUpCellWithLabelText("Kim", QPixmap(), Palette::black(), true);
    cell->loadPictureOfUser(kim);
    cell->prepareForReuse();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 2; }, TestServer::waitMs));
    EXPECT_TRUE(cell->classIconImageView()->image().isNull());
}
} // namespace
