/*
 * Checks a table row that shows a user's name in two fonts beside a round picture loaded from a
 * store. Setting up the cell changes the name at once, while a stored picture arrives later and is
 * announced by pictureLoadFinished, which the store tests count with a signal spy. Much of the
 * care goes to reuse: a load started for one user may end after the cell has been given to
 * another, and must then leave the picture alone. A distinct marker image is put in beforehand
 * where a test must show that the picture was kept.
 */
#include "views/StudentTableViewCell.h"

#include "PictureUsers.h"
#include "ScreenFixture.h"
#include "kit/Fonts.h"
#include "kit/ImageView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Screenshot.h"

#include <QSignalSpy>

namespace {
const QColor red(255, 0, 0);
const QColor green(0, 160, 0);
const QColor blue(0, 0, 255);

// The test pictures are filled with one colour, so the middle pixel stands for the image and keeps
// away from any rounded or smoothed edge.
QColor centreColour(const QPixmap& image)
{
    const QImage pixels = image.toImage();
    return pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
}

class StudentTableViewCellTest : public ScreenFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first because it creates the screen that becomes the cell's
        // parent.
        ScreenFixture::SetUp();
        cell = new StudentTableViewCell(QStringLiteral("studentCell"), screen.get());
        cell->setGeometry(0, 0, 375, 60);
        cell->show();
    }

    void expectRound() const
    {
        const Layer* look = Layer::find(cell->profPicImageView());
        ASSERT_NE(look, nullptr);
        // A radius of half the width makes a square view a circle, and without masking the image
        // would still be drawn into the corners.
        EXPECT_EQ(look->cornerRadius(), cell->profPicImageView()->width() / 2.0);
        EXPECT_TRUE(look->masksToBounds());
    }

    void expectNoProfPic() const
    {
        const QPixmap fallback = Images::named("noProfPic.png");
        // Without this check a missing resource could compare equal to an empty picture, and the
        // fallback test would pass with nothing shown.
        ASSERT_FALSE(fallback.isNull());
        EXPECT_EQ(cell->profPicImageView()->image().toImage(), fallback.toImage());
        expectRound();
    }

    // The count is a running total since the spy was made, so a test that reuses its spy passes
    // the sum of loads so far.
    void waitForLoads(QSignalSpy& spy, int count)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= count; }, TestServer::waitMs));
    }

    // Owned by the screen and deleted with it in the base TearDown.
    StudentTableViewCell* cell = nullptr;
};

TEST_F(StudentTableViewCellTest, FirstNameIsHeavyAndTheRestBook)
{
    struct Case
    {
        QString fullName;
        int heavyCharacters;
    };
    // The count is the length of the text before the first blank: "Trailing " has 8 heavy letters
    // and its blank at index 8 is book. The accented letters count as one character apiece, and an
    // empty name has no character to style.
    const Case cases[] = {
        {"Alpha Beta Gamma", 5}, {"Cher", 4}, {"Ñandú Alpha", 5}, {"Trailing ", 8}, {"", 0},
    };
    const QFont heavy = Fonts::named("Avenir-Heavy", 17);
    const QFont book = Fonts::named("Avenir-Book", 17);
    // If a font were missing and both names fell back to the same one, the checks below could not
    // tell heavy from book.
    ASSERT_NE(heavy, book);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fullName.toStdString());
        Record user(Kind::User);
        user.set(Key::fullName, c.fullName);
        cell->setUpCellWithUser(user);
        EXPECT_EQ(cell->nameLabel()->text(), c.fullName);
        for (int i = 0; i < c.fullName.size(); ++i) {
            EXPECT_EQ(cell->nameLabel()->fontAt(i), i < c.heavyCharacters ? heavy : book) << i;
        }
        // The same styling through setName, which leaves the picture alone without one.
        cell->setProfImage(Images::named("addClass.png"));
        cell->setName(c.fullName);
        for (int i = 0; i < c.fullName.size(); ++i) {
            EXPECT_EQ(cell->nameLabel()->fontAt(i), i < c.heavyCharacters ? heavy : book) << i;
        }
        EXPECT_EQ(cell->profPicImageView()->image().toImage(),
                  Images::named("addClass.png").toImage());
    }
}

TEST_F(StudentTableViewCellTest, LoadingRowHasPlainTextAndNoPicture)
{
    // The cell first gets a picture and a styled name, so that the loading row has something to
    // clear. On a new cell the checks would prove little.
    cell->setProfImage(Images::named("noProfPic.png"));
    Record user(Kind::User);
    user.set(Key::fullName, "Ann Lee");
    cell->setUpCellWithUser(user);
    cell->setUpLoadingCell();
    Screenshot::save(cell, "student-cell-loading");
    EXPECT_EQ(cell->nameLabel()->text(), "Loading users...");
    EXPECT_TRUE(cell->nameLabel()->textRuns().isEmpty());
    EXPECT_EQ(cell->nameLabel()->fontAt(0), cell->nameLabel()->textFont());
    EXPECT_TRUE(cell->profPicImageView()->image().isNull());
}

TEST_F(StudentTableViewCellTest, SetUpWithoutPictureShowsFallbackAtOnce)
{
    Record user(Kind::User);
    user.set(Key::fullName, "Ann Lee");
    cell->setUpCellWithUser(user);
    expectNoProfPic();
    Screenshot::save(cell, "student-cell-no-picture");
}

// A fixture of its own, so the tests above run without a store. The screen and its cell go in
// TearDown, before this member is destroyed, so the cell doesn't outlive the server it loads from.
class StudentTableViewCellStoreTest : public StudentTableViewCellTest
{
protected:
    PictureUsers people;
};

TEST_F(StudentTableViewCellStoreTest, PictureLoadsOrFallsBack)
{
    // Both users are added before the first fetch. That fetch restarts the client, and later ones
    // don't, so a user added afterwards could still have picture bytes in memory.
    people.add("red@school.org", "Rita Red", PictureUsers::png(red));
    people.add("broken@school.org", "Bo Broken", QByteArray("these bytes are not a picture"));
    struct Case
    {
        const char* name;
        Record user;
        std::optional<QColor> picture; // none: "noProfPic.png"
    };
    // The three cases end the load differently: bytes that decode, bytes that arrive but don't
    // decode, and a file id the store doesn't know. The signal is expected in each, failure
    // included.
    const Case cases[] = {
        {"stored picture", people.fetch("red@school.org"), red},
        {"bytes that are no picture", people.fetch("broken@school.org"), std::nullopt},
        {"failed load", PictureUsers::withMissingPicture("Mo Missing"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case starts its count at zero.
        QSignalSpy loads(cell, &StudentTableViewCell::pictureLoadFinished);
        cell->setProfImage(Images::named("addClass.png"));
        cell->setUpCellWithUser(c.user);
        // Until the load completes the view keeps what it showed.
        EXPECT_EQ(cell->profPicImageView()->image().toImage(),
                  Images::named("addClass.png").toImage());
        waitForLoads(loads, 1);
        if (c.picture) {
            EXPECT_EQ(centreColour(cell->profPicImageView()->image()), *c.picture);
            expectRound();
            Screenshot::save(cell, "student-cell");
        } else {
            expectNoProfPic();
        }
    }
}

TEST_F(StudentTableViewCellStoreTest, LatePictureDoesNotLandOnAReusedCell)
{
    people.add("red@school.org", "Rita Red", PictureUsers::png(red));
    people.add("green@school.org", "Greg Green", PictureUsers::png(green));
    const Record rita = people.fetch("red@school.org");
    const Record greg = people.fetch("green@school.org");
    Record noPicture(Kind::User);
    noPicture.set(Key::fullName, "Nat Nopic");

    // Reused for someone without a picture: the fallback shows at once and stays.
    QSignalSpy loads(cell, &StudentTableViewCell::pictureLoadFinished);
    cell->setUpCellWithUser(rita);
    // The event loop hasn't run between the two calls, so the first load is still under way when
    // the cell changes hands.
    cell->setUpCellWithUser(noPicture);
    // The superseded load still reports its end, which is what makes it possible to wait for it.
    // The second user starts none, so the total is 1.
    waitForLoads(loads, 1);
    expectNoProfPic();
    EXPECT_EQ(cell->nameLabel()->text(), "Nat Nopic");

    // Reused for someone with a picture: whichever load ends last, the second person's
    // picture is the one shown.
    cell->setUpCellWithUser(rita);
    cell->setUpCellWithUser(greg);
    // One load from before plus the two just started. Waiting for both matters, since checking
    // after the first could miss a late red picture.
    waitForLoads(loads, 3);
    EXPECT_EQ(centreColour(cell->profPicImageView()->image()), green);

    // Turned into the loading row while a load runs.
    cell->setUpCellWithUser(rita);
    cell->setUpLoadingCell();
    // The fourth load belongs to the user who was replaced by the loading row, so its picture must
    // not appear there.
    waitForLoads(loads, 4);
    EXPECT_TRUE(cell->profPicImageView()->image().isNull());

    // Handed out again by the table before its next set-up.
    cell->setUpCellWithUser(rita);
    cell->prepareForReuse();
    // Set after prepareForReuse, so the marker would be overwritten if the fifth load still
    // counted as current.
    cell->setProfImage(Images::named("addClass.png"));
    waitForLoads(loads, 5);
    EXPECT_EQ(cell->profPicImageView()->image().toImage(), Images::named("addClass.png").toImage());
}
} // namespace
