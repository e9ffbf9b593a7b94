// The student's home as a student sees it: the name, the classes grid, the picture card and
// its stored picture, the reward line and the ways on.

#include "StudentHomeFixture.h"
#include "app/LogInViewController.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/CollectionView.h"
#include "kit/Fonts.h"
#include "kit/ImagePicker.h"
#include "kit/ImageView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/Palette.h"
#include "kit/Screenshot.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "student/SingleClassTaskViewController.h"
#include "student/StudentHomeViewController.h"
#include "student/StudentRewardViewController.h"
#include "student/StudentTasksViewController.h"
#include "views/ClassCollectionViewCell.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// QImage treats images of different pixel formats as unequal, so both sides of a comparison are
// brought to one format.
QImage imageOf(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

QByteArray pngOf(const QImage& image)
{
    // The buffer writes straight into this array and has to be open before the save. The format is
    // named because there is no file name to tell it from.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage filled(QSize size, Qt::GlobalColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

// Adds to the home fixture what the picture tests need: reading the card, working the picker and
// fetching the stored file. cellAt, shownPicture and tapPicture go through home, so openHome must
// have run, or the test must have set home itself.
class StudentHomeTest : public StudentHomeFixture
{
protected:
    ClassCollectionViewCell* cellAt(int item)
    {
        return qobject_cast<ClassCollectionViewCell*>(
            home->collectionView->cellForItemAtIndexPath(IndexPath::forItem(item, 0)));
    }

    // The picture the card shows once it lies flat.
    QImage shownPicture()
    {
        // The button is disabled while the card turns, so reading the image earlier could catch
        // the side that is leaving.
        EXPECT_TRUE(QTest::qWaitFor([&] { return home->flipProfilePicButton->isEnabled(); },
                                    TestServer::waitMs));
        return imageOf(home->profilePicImageView->image());
    }

    // Does not wait for the turn. A second tap needs a call to shownPicture in between, because a
    // click on a disabled button does nothing.
    void tapPicture() { QTest::mouseClick(home->flipProfilePicButton, Qt::LeftButton); }

    // Offers the pictures of a folder in the picker that "Yes" opened.
    ImagePicker* pickerOver(const QString& folder)
    {
        (void)QTest::qWaitFor([] { return ImagePicker::visiblePicker() != nullptr; }, 2000);
        ImagePicker* picker = ImagePicker::visiblePicker();
        EXPECT_NE(picker, nullptr);
        // A failed EXPECT does not leave the function, so the null picker is kept out here and
        // handed to the caller to assert on.
        if (picker) {
            picker->setSourceDirectory(folder);
        }
        return picker;
    }

    // Gives the student a stored picture of one colour.
    StoredFile givePicture(Qt::GlobalColor color)
    {
        // Has to run before openHome, which loads the stored picture onto the card. At 64 pixels
        // square it is below the size at which pictures are scaled down.
        const StoredFile file(FileName::profilePic, pngOf(filled(QSize(64, 64), color)));
        student.set(Key::profilePic, file);
        server.save(student);
        return file;
    }

    QImage storedPicture(const Record& user)
    {
        // The record is loaded again, so the answer is the file the store names and not the one
        // the test's own record holds.
        const StoredFile file = server.reload(user).file(Key::profilePic);
        if (file.isNull()) {
            return {};
        }
        // The callback holds its own share of the result, so an answer that comes after the wait
        // has timed out still has somewhere to go. The optional tells "no answer yet" from an
        // answer without bytes.
        auto outcome = std::make_shared<std::optional<QByteArray>>();
        ObjectStore::shared().loadFileData(
            file, [outcome](QByteArray bytes, StoreError) { *outcome = bytes; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, TestServer::waitMs));
        // Missing or unreadable bytes give a null image, which fails the caller's comparison.
        return QImage::fromData(outcome->value_or(QByteArray()), "PNG");
    }

    // Holds the files offered in the picker, and is removed with its contents when the test ends.
    QTemporaryDir pictures;
};

// Builds the home by hand, because openHome returns after loading and would miss the state before
// it.
TEST_F(StudentHomeTest, WithoutClassesOnlyJoinClassShowsAlsoBeforeLoading)
{
    signUpStudent();
    auto* screen = new StudentHomeViewController;
    auto* homeStack = new NavigationController(screen);
    window = std::make_unique<Window>();
    window->setRootViewController(homeStack);
    window->show();
    home = screen;
    // Checked before the first wait, while the classes have not yet been loaded.
    ASSERT_FALSE(home->classesLoaded);
    EXPECT_EQ(gridLabels(home), QStringList({"Join Class"}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return home->classesLoaded; }, TestServer::waitMs));
    EXPECT_EQ(gridLabels(home), QStringList({"Join Class"}));
    ClassCollectionViewCell* join = cellAt(0);
    EXPECT_EQ(join->classNameLabel()->textColor(), Palette::rgb(70, 225, 182));
    EXPECT_EQ(imageOf(join->classIconImageView()->image()), imageOf(Images::named("addClass.png")));
    EXPECT_EQ(home->progressDescription->text(), "No reward to work towards.");
    // The picture may arrive later than the classes, and the screenshot should show the card
    // settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->flipProfilePicButton->isEnabled(); }));
    Screenshot::save(window.get(), QStringLiteral("student-home-no-classes"));
}

// Each subject has its picture; any other type, or none, has the picture of "Other".
TEST_F(StudentHomeTest, ClassesShowTheirSubjectPictures)
{
    struct Case
    {
        const char* classType; // nullptr: the class has none
        const char* image;
    };
    // "Chemistry" stands for an unknown type, and "math" shows that the match is case-sensitive:
    // both get the picture of "Other". The position in this list is also the position expected in
    // the grid.
    const QList<Case> cases = {
        {"Art", "art.png"},           {"English", "english.png"}, {"History", "history.png"},
        {"Language", "language.png"}, {"Math", "math.png"},       {"Science", "science.png"},
        {"Chemistry", "other.png"},   {"math", "other.png"},      {nullptr, "other.png"},
    };
    QList<Record> classes;
    for (const Case& c : cases) {
        // No type becomes a null string, for which makeClass stores no type at all.
        const QString type = c.classType ? QString::fromUtf8(c.classType) : QString();
        // The codes run from CODE0 to CODE8, as the size is read before the new class is added.
        classes << makeClass(c.classType ? type : QStringLiteral("No type"),
                             QStringLiteral("CODE%1").arg(classes.size()), type);
    }
    signUpStudent();
    enrol(classes);
    ASSERT_NE(openHome(), nullptr);
    // Nine classes and the join item make ten.
    ASSERT_EQ(home->collectionView->numberOfItemsInSection(0), cases.size() + 1);
    for (int item = 0; item < cases.size(); ++item) {
        const Case& c = cases.at(item);
        SCOPED_TRACE(c.classType ? c.classType : "none");
        // Items are matched by position, so the grid must keep the order in which the classes were
        // enrolled.
        ClassCollectionViewCell* cell = cellAt(item);
        EXPECT_EQ(cell->classNameLabel()->text(), classes.at(item).text(Key::name));
        EXPECT_EQ(cell->classNameLabel()->textColor(), Palette::black());
        EXPECT_EQ(imageOf(cell->classIconImageView()->image()),
                  imageOf(Images::named(QString::fromUtf8(c.image))));
    }
    // The index after the last class, here 9, is the join item.
    EXPECT_EQ(cellAt(cases.size())->classNameLabel()->text(), "Join Class");
    Screenshot::save(window.get(), QStringLiteral("student-home-classes"));
}

// The first name is the part before the first space. "Cher" has no space, so the whole name is
// heavy and also the title. Each pass signs up a new student and opens a new home in place of the
// last.
TEST_F(StudentHomeTest, FirstNameIsHeavyAndTitlesTheScreen)
{
    struct Case
    {
        const char* fullName;
        const char* title;
    };
    for (const Case& c : {Case{"Mary Ann Smith", "Mary"}, Case{"Cher", "Cher"}}) {
        SCOPED_TRACE(c.fullName);
        const QString fullName = QString::fromUtf8(c.fullName);
        signUpStudent(fullName);
        ASSERT_NE(openHome(), nullptr);
        EXPECT_EQ(home->title(), c.title);
        EXPECT_EQ(home->nameLabel->text(), fullName);
        const int firstLength = static_cast<int>(qstrlen(c.title));
        // For "Mary Ann Smith" characters 0 to 3 are heavy, and from the space at 4 onward the
        // face is the lighter one. Checking each character catches a range that is off by one.
        for (int i = 0; i < fullName.size(); ++i) {
            const QFont expected =
                Fonts::named(i < firstLength ? "Avenir-Heavy" : "Avenir-Book", 32);
            EXPECT_EQ(home->nameLabel->fontAt(i), expected) << "character " << i;
        }
    }
}

// A long name is shown whole: the label grows to as many lines as the name needs, and a
// word wider than the room beside the picture makes the face smaller, so that lines break
// between words and never inside one.
TEST_F(StudentHomeTest, ALongNameIsShownWholeAndBrokenBetweenWords)
{
    const QString fullName =
        QStringLiteral("Maximiliana Featherstonehaugh-Wolfeschlegelsteinhausen de la Cruz");
    signUpStudent(fullName);
    ASSERT_NE(openHome(), nullptr);
    // The label gets its size from the layout, which needs the event loop to run.
    QTest::qWait(50); // laid out
    Label* name = home->nameLabel;
    EXPECT_EQ(name->text(), fullName);
    EXPECT_GE(name->height(), name->heightForWidth(name->width())); // nothing cut
    // The factor by which the face must shrink for the widest unbreakable piece to fit the label's
    // width; 1.0 would mean the full size fits.
    const double factor = name->wordFitFactor(name->width());
    EXPECT_LT(factor, 1.0); // the longest word does not fit at 32 points
    const QString widest = QStringLiteral("Wolfeschlegelsteinhausen"); // a hyphen may break
    // The lighter face is measured, since the long word is not part of the first name.
    QFont shown = Fonts::named("Avenir-Book", 32);
    // A font sized in points reports -1 pixels, so the test works out which of the two sizes to
    // scale. The cast rounds down: 32 pixels at a factor of 0.7 is 22.4 and becomes 22, which can
    // make the word narrower but not wider.
    if (shown.pixelSize() > 0) { // the kit's faces are sized in pixels, a point being one
        shown.setPixelSize(static_cast<int>(shown.pixelSize() * factor));
    } else {
        shown.setPointSizeF(shown.pointSizeF() * factor);
    }
    EXPECT_LE(QFontMetricsF(shown).horizontalAdvance(widest), name->width());
    // Below it, the reward line starts where the name ends.
    EXPECT_GE(home->progressDescription->y(), name->geometry().bottom());
    Screenshot::save(window.get(), QStringLiteral("student-home-long-name"));
}

// The card walked through its states: what it shows and what a tap does in each.
TEST_F(StudentHomeTest, PictureCardFollowsItsStateTable)
{
    enum class Step
    {
        Tap,          // the front turns over; elsewhere the alert asks
        AnswerNo,     // "No" to "Change profile picture?"
        PickPicture,  // "Yes", then a picture from the picker
        CancelPicker, // "Yes", then the picker's cancel
    };
    enum class Side
    {
        AddPicture,
        Picture,
        Back,
    };
    // One step and what must hold after it. The starting state is whatever the step before left
    // behind, so a row cannot be moved or dropped alone.
    struct Case
    {
        Step step;
        bool isDisplaying;
        bool hasPic;
        Side shown;
        bool alertShown; // the step leaves "Change profile picture?" on screen
    };
    ASSERT_TRUE(filled(QSize(80, 80), Qt::red).save(pictures.filePath("red.png")));
    signUpStudent();
    ASSERT_NE(openHome(), nullptr);
    // Listens from before the first tap, so that a save at any step of the walk is counted.
    QSignalSpy stored(home, &StudentHomeViewController::profilePicSaveFinished);
    EXPECT_FALSE(home->isDisplayingProfPic);
    EXPECT_FALSE(home->hasProfPic);
    EXPECT_EQ(shownPicture(), imageOf(Images::named("addProfPic.png")));

    // Eighty pixels square needs neither cropping nor scaling, so the picture can be compared
    // pixel for pixel with the card and the stored file.
    const QImage red = filled(QSize(80, 80), Qt::red).convertToFormat(QImage::Format_ARGB32);
    const auto expectedImage = [&](Side side) {
        switch (side) {
        case Side::AddPicture:
            return imageOf(Images::named("addProfPic.png"));
        case Side::Back:
            return imageOf(Images::named("changeProfPic.png"));
        case Side::Picture:
            break;
        }
        return red;
    };
    // Without a picture the first tap already asks; with one, the first tap turns the card to its
    // back and the second asks. isDisplaying does not mean that there is a picture: after "No" at
    // step 1 it is true while hasPic is still false.
    const QList<Case> walk = {
        {Step::Tap, false, false, Side::AddPicture, true},
        {Step::AnswerNo, true, false, Side::AddPicture, false},
        {Step::Tap, true, false, Side::AddPicture, true},
        {Step::PickPicture, true, true, Side::Picture, false},
        {Step::Tap, false, true, Side::Back, false}, // the front turns over
        {Step::Tap, false, true, Side::Back, true},
        {Step::AnswerNo, true, true, Side::Picture, false},
        {Step::Tap, false, true, Side::Back, false},
        {Step::Tap, false, true, Side::Back, true},
        {Step::CancelPicker, true, true, Side::Picture, false},
    };
    int index = 0;
    bool backSaved = false;
    for (const Case& c : walk) {
        SCOPED_TRACE(QStringLiteral("step %1").arg(index++).toStdString());
        switch (c.step) {
        case Step::Tap:
            tapPicture();
            break;
        case Step::AnswerNo:
        case Step::PickPicture:
        // The steps that answer rely on the Tap row before them having left the alert open, which
        // is checked first.
        case Step::CancelPicker: {
            AlertView* alert = AlertView::visibleAlert();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->title(), "Change profile picture?");
            EXPECT_EQ(alert->message(), "");
            EXPECT_EQ(alert->tag(), StudentHomeViewController::pictureAlertTag);
            // Picking and cancelling both go through "Yes"; they part in the picker.
            ASSERT_TRUE(alert->pressButton(c.step == Step::AnswerNo ? "No" : "Yes"));
            if (c.step == Step::PickPicture) {
                ImagePicker* picker = pickerOver(pictures.path());
                ASSERT_NE(picker, nullptr);
                EXPECT_TRUE(picker->allowsEditing());
                ASSERT_TRUE(picker->pickFile(pictures.filePath("red.png")));
            } else if (c.step == Step::CancelPicker) {
                ImagePicker* picker = pickerOver(pictures.path());
                ASSERT_NE(picker, nullptr);
                picker->cancel();
            }
            break;
        }
        }
        // shownPicture waits for the card to settle, so it has to come before the two flags are
        // read.
        EXPECT_EQ(shownPicture(), expectedImage(c.shown));
        EXPECT_EQ(home->isDisplayingProfPic, c.isDisplaying);
        EXPECT_EQ(home->hasProfPic, c.hasPic);
        QTest::qWait(20); // a dismissed picker or alert is gone from the event loop on
        EXPECT_EQ(ImagePicker::visiblePicker(), nullptr);
        // Catches an alert that should have closed as well as one that should have opened.
        EXPECT_EQ(AlertView::visibleAlert() != nullptr, c.alertShown);
        // The back is on show without an alert at steps 4 and 7; the flag keeps it to one
        // screenshot once a save has succeeded.
        if (c.shown == Side::Back && !c.alertShown && !backSaved) {
            backSaved = Screenshot::save(window.get(), QStringLiteral("student-home-picture-back"));
        }
    }
    // The walk picks a picture once and cancels once, so a second signal would mean that
    // cancelling or answering "No" had stored something.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored.count() == 1; }, TestServer::waitMs));
    EXPECT_TRUE(stored.first().first().toBool());
    EXPECT_EQ(storedPicture(student).convertToFormat(QImage::Format_ARGB32), red);

    // Opened again, the home loads the stored picture onto the front.
    window.reset();
    ASSERT_NE(openHome(), nullptr);
    // True straight from opening, unlike the first home above, which had no stored picture and
    // started with false.
    EXPECT_TRUE(home->isDisplayingProfPic);
    EXPECT_TRUE(home->hasProfPic);
    EXPECT_EQ(shownPicture(), red);
}

// The picture offered in the picker and the size expected in the store. The name becomes part of
// the test's name, so it has to be unique and made of letters, digits or underscores.
struct PictureSizeCase
{
    const char* name;
    QSize picked;
    QSize stored;
};

// GoogleTest finds this by argument type and prints the name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const PictureSizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class StoredPictureSizeTest : public StudentHomeTest,
                              public ::testing::WithParamInterface<PictureSizeCase>
{
};

// The picker's square is stored as PNG, a phone photo scaled down to 512 pixels square.
TEST_P(StoredPictureSizeTest, PickedPictureIsStoredAsAProfileSizedPng)
{
    const PictureSizeCase& c = GetParam();
    // One flat colour, so the centre pixel must still be exactly blue after cropping and scaling.
    ASSERT_TRUE(filled(c.picked, Qt::blue).save(pictures.filePath("photo.png")));
    signUpStudent();
    ASSERT_NE(openHome(), nullptr);
    // Set up before the pick, as a signal sent earlier than the spy would be missed.
    QSignalSpy finished(home, &StudentHomeViewController::profilePicSaveFinished);
    // The new student has no picture, so a single tap brings up the question.
    tapPicture();
    ASSERT_TRUE(waitForAlert()->pressButton("Yes"));
    ImagePicker* picker = pickerOver(pictures.path());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->pickFile(pictures.filePath("photo.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, TestServer::waitMs));
    EXPECT_TRUE(finished.first().first().toBool());

    // The file's name is read from a reloaded record, so it is the stored one that is checked.
    const Record stored = server.reload(student);
    EXPECT_EQ(stored.file(Key::profilePic).name(), "profilePic");
    const QImage picture = storedPicture(student);
    EXPECT_EQ(picture.size(), c.stored);
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::blue));
    // The home keeps the reduced picture too, not the full photo that was picked.
    EXPECT_EQ(home->profilePicImage.size(), c.stored);
}

// The short side sets the square. 4032 by 3024 is cut to 3024 square and 700 by 1600 to 700
// square, and both are scaled to 512. 300 by 200 gives 200 square, which is under the limit and is
// not enlarged.
INSTANTIATE_TEST_SUITE_P(
    Sizes, StoredPictureSizeTest,
    ::testing::Values(PictureSizeCase{"PhonePhoto", QSize(4032, 3024), QSize(512, 512)},
                      PictureSizeCase{"TallPhoto", QSize(700, 1600), QSize(512, 512)},
                      PictureSizeCase{"SmallPicture", QSize(300, 200), QSize(200, 200)}),
    [](const ::testing::TestParamInfo<PictureSizeCase>& tested) {
        return std::string(tested.param.name);
    });

// The parameter says whether the student already has a stored picture, as the card then starts on
// another side and has something else to go back to.
class UnstoredPictureTest : public StudentHomeTest, public ::testing::WithParamInterface<bool>
{
};

// A picture whose file the store did not take is never named by the account, and the card
// goes back to what the store holds.
TEST_P(UnstoredPictureTest, LeavesTheAccountsPictureAlone)
{
    const bool hadPicture = GetParam();
    ASSERT_TRUE(filled(QSize(90, 90), Qt::green).save(pictures.filePath("new.png")));
    signUpStudent();
    // Stored before the home opens, so the home finds it while loading. Without one, the null file
    // is what the account must still hold at the end.
    const StoredFile before = hadPicture ? givePicture(Qt::red) : StoredFile();
    ASSERT_NE(openHome(), nullptr);
    // The red picture or the "add" picture, depending on the parameter; the card has to show the
    // same again after the failure.
    const QImage cardBefore = shownPicture();
    if (hadPicture) {
        tapPicture(); // to the back, where a tap asks
        // Called for its wait alone: the next tap must find the button enabled.
        shownPicture();
    }
    tapPicture();
    ASSERT_TRUE(waitForAlert()->pressButton("Yes"));
    ImagePicker* picker = pickerOver(pictures.path());
    ASSERT_NE(picker, nullptr);
    // Stopped as late as possible: signing up, loading the home and opening the picker need the
    // server, and the save is what has to fail.
    server.stop();
    ASSERT_TRUE(picker->pickFile(pictures.filePath("new.png")));

    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Your picture could not be saved.");
    // This looks at the client's own record, which must be back at the old file. With no unsaved
    // change left, a later save of the student cannot send the failed picture along.
    EXPECT_EQ(student.file(Key::profilePic), before);
    EXPECT_FALSE(student.hasUnsavedChanges());
    EXPECT_EQ(home->hasProfPic, hadPicture);
    // The card is on its front again, also in the run that had turned it to the back.
    EXPECT_TRUE(home->isDisplayingProfPic);
    EXPECT_EQ(shownPicture(), cardBefore);
}

INSTANTIATE_TEST_SUITE_P(Pictures, UnstoredPictureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& tested) {
                             return tested.param ? std::string("ReplacingAStoredPicture")
                                                 : std::string("FirstPicture");
                         });

// The line reads the memberships, where the points and the rewards chosen in each class live;
// each class shows its points whether or not a reward is chosen; "toRewards" hands the reward
// on only when there is one.
TEST_F(StudentHomeTest, RewardLineAndPointsComeFromTheMemberships)
{
    struct Case
    {
        const char* name;
        bool withReward;
        bool deleted;
        const char* line;
    };
    // The deleted reward gives the same line as no reward, though the membership still refers to
    // it.
    const QList<Case> cases = {
        {"no reward", false, false, "No reward to work towards."},
        {"a reward", true, false, "12/50 points earned towards Pizza party!"},
        {"a deleted reward", true, true, "No reward to work towards."},
    };
    const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    // The class is shared by the passes, while each pass has its own student, membership and
    // reward, so nothing chosen in one shows in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signUpStudent();
        enrol({algebra});
        Record reward;
        QVariantMap keys{{Key::theClass, QVariant::fromValue(algebra)},
                         {Key::theStudent, QVariant::fromValue(student)},
                         {Key::pointsEarned, 12}};
        if (c.withReward) {
            reward = server.makeRecord(Kind::Reward, {{Key::title, QStringLiteral("Pizza party")},
                                                      {Key::description, QStringLiteral("Fri")},
                                                      {Key::pointsRequired, 50},
                                                      {Key::class_, QVariant::fromValue(algebra)}});
            keys.insert(Key::desiredReward, QVariant::fromValue(reward));
        }
        server.makeRecord(Kind::ClassMember, keys);
        // Removed after the membership was saved, so that the membership points to a reward that
        // is gone.
        if (c.deleted) {
            ASSERT_TRUE(server.remove(reward));
        }
        ASSERT_NE(openHome(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return home->progressDescription->text() == QString::fromUtf8(c.line); },
            TestServer::waitMs))
            << home->progressDescription->text().toStdString();
        // "No reward to work towards." can be on screen before the memberships arrive, so the wait
        // above may end early. The points need this second wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return home->membershipsLoaded; }));
        auto* cell = dynamic_cast<ClassCollectionViewCell*>(
            home->collectionView->cellForItemAtIndexPath(IndexPath::forItem(0, 0)));
        ASSERT_NE(cell, nullptr);
        // The same in each case: a missing or deleted reward does not hide the points.
        EXPECT_EQ(cell->detailLabel()->text(), "12 points");

        QTest::mouseClick(home->rewardsButton, Qt::LeftButton);
        auto* rewards = waitForTop<StudentRewardViewController>();
        ASSERT_NE(rewards, nullptr);
        // Of the three cases one hands a reward on; the other two must give a null record, whose
        // id is empty.
        const bool handed = c.withReward && !c.deleted;
        EXPECT_EQ(rewards->desiredReward.objectId(), handed ? reward.objectId() : QString());
        window.reset();
    }
}

// A reward chosen on a class's screens shows on the home as soon as the student is back
// there; with rewards in two classes, both lines show.
TEST_F(StudentHomeTest, ARewardChosenElsewhereShowsOnComingBack)
{
    const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    const Record art = makeClass(QStringLiteral("Painting"), QStringLiteral("PAINT"));
    signUpStudent();
    enrol({algebra, art});
    // Makes a membership without a desired reward, so the home begins with nothing to work
    // towards.
    const auto member = [&](const Record& theClass, int points) {
        return server.makeRecord(Kind::ClassMember,
                                 {{Key::theClass, QVariant::fromValue(theClass)},
                                  {Key::theStudent, QVariant::fromValue(student)},
                                  {Key::pointsEarned, points}});
    };
    const Record inAlgebra = member(algebra, 30);
    Record inArt = member(art, 4);
    ASSERT_NE(openHome(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return home->progressDescription->text() == "No reward to work towards."; }));

    // The home has to be left first, since it is coming back to it that must bring the new choices
    // in.
    QTest::mouseClick(home->myTasksButton, Qt::LeftButton);
    ASSERT_NE(waitForTop<StudentTasksViewController>(), nullptr);
    const Record brushes =
        server.makeRecord(Kind::Reward, {{Key::title, QStringLiteral("New brushes")},
                                         {Key::pointsRequired, 10},
                                         {Key::class_, QVariant::fromValue(art)}});
    const Record pass =
        server.makeRecord(Kind::Reward, {{Key::title, QStringLiteral("Homework pass")},
                                         {Key::pointsRequired, 25},
                                         {Key::class_, QVariant::fromValue(algebra)}});
    // The choices are saved through the server on reloaded records, without telling the home, as
    // another screen would leave them.
    Record algebraChoice = server.reload(inAlgebra);
    algebraChoice.set(Key::desiredReward, pass);
    ASSERT_TRUE(server.save(algebraChoice));
    inArt = server.reload(inArt);
    inArt.set(Key::desiredReward, brushes);
    ASSERT_TRUE(server.save(inArt));
    stack->popViewControllerAnimated(false);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Points are not capped at the goal, so 30 of 25 is shown as it is. The Algebra line comes
        // first although its reward was made second, so the lines do not follow the order of the
        // rewards.
        return home->progressDescription->text() ==
               "30/25 points earned towards Homework pass!\n4/10 points earned towards New "
               "brushes!";
    })) << home->progressDescription->text().toStdString();
    Screenshot::save(window.get(), QStringLiteral("student-home-rewards-in-two-classes"));
}

TEST_F(StudentHomeTest, ClassAndMyTasksOpenWithTheStudent)
{
    const Record algebra = makeClass(QStringLiteral("Algebra 1"), QStringLiteral("QWERT"));
    const Record art =
        makeClass(QStringLiteral("Painting"), QStringLiteral("PAINT"), ClassType::Art);
    signUpStudent();
    enrol({algebra, art});
    ASSERT_NE(openHome(), nullptr);

    // Item 1 is Painting, the second class enrolled. Choosing it rather than the first shows that
    // the tapped position is used.
    home->collectionView->tapItemAtIndexPath(IndexPath::forItem(1, 0));
    auto* board = waitForTop<SingleClassTaskViewController>();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(home->selectedClass, art);
    EXPECT_EQ(board->classToShow, art);
    EXPECT_EQ(board->student, student);
    EXPECT_EQ(board->title(), "Painting");
    stack->popViewControllerAnimated(false);
    // Waits until the home has appeared again, so that the next click does not land during the
    // change of screens.
    ASSERT_EQ(waitForTop<StudentHomeViewController>(), home);

    QTest::mouseClick(home->myTasksButton, Qt::LeftButton);
    auto* tasks = waitForTop<StudentTasksViewController>();
    ASSERT_NE(tasks, nullptr);
    EXPECT_EQ(tasks->student, student);
    // The same student is passed on but no class, which sets this way in apart from a tap on a
    // class.
    EXPECT_TRUE(tasks->classToShow.isNull());
}

TEST_F(StudentHomeTest, SettingsAsksBeforeLoggingOut)
{
    // Each answer gets a new student and a new home, since "Yes" ends the session the home was
    // opened with.
    for (const char* answer : {"No", "Yes"}) {
        SCOPED_TRACE(answer);
        signUpStudent();
        ASSERT_NE(openHome(), nullptr);
        QTest::mouseClick(home->settingsButton, Qt::LeftButton);
        AlertView* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Log out");
        EXPECT_EQ(alert->message(), "Are you sure you want to log out?");
        EXPECT_EQ(alert->buttonTitles(), QStringList({"No", "Yes"}));
        EXPECT_EQ(alert->defaultButtonIndex(), 0); // Return keeps the session
        ASSERT_TRUE(alert->pressButton(QString::fromUtf8(answer)));
        if (QString::fromUtf8(answer) == "No") {
            // Staying put gives no event to wait for, so a short pause gives a mistaken log-out
            // the time to show itself.
            QTest::qWait(50);
            EXPECT_EQ(window->visibleViewController(), home);
            EXPECT_EQ(ObjectStore::shared().sessionUser(), student);
        } else {
            // waitForTop asks the window for its visible screen, not the old stack, so it finds
            // the log-in screen wherever that is shown.
            EXPECT_NE(waitForTop<LogInViewController>(), nullptr);
            EXPECT_TRUE(ObjectStore::shared().sessionUser().isNull());
        }
        // The old home is taken down before the next student signs up.
        window.reset();
    }
}
