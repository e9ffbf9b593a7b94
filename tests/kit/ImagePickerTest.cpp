/*
 * Puts an image picker over a small screen and checks what the screen is told when a picture is
 * picked, browsed for or refused, or when the picker is cancelled. PictureScreen is both the
 * screen underneath and the delegate: it keeps what it receives and then dismisses the picker
 * itself, which is why each test can end by expecting no visible picker. Pictures are written into
 * temporary folders at run time, so names and sizes are known.
 */
#include "kit/ImagePicker.h"

#include "kit/ImagePickerDelegate.h"
#include "kit/ViewController.h"
#include "kit/Window.h"

#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class PictureScreen : public ViewController, public ImagePickerDelegate
{
public:
    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePicker* picker,
                                                            const ImagePickerInfo& info) override
    {
        // Copied before the dismissal: info is only a reference for the length of this call, and
        // the tests read the images after the picker has gone.
        picked = info;
        picker->dismiss(false);
    }
    void imagePickerControllerDidCancel(ImagePicker* picker) override
    {
        ++cancels;
        picker->dismiss(true);
    }
    ImagePickerInfo picked;
    int cancels = 0;
};

TEST(ImagePickerTest, OffersThePicturesOfItsFolderAndHandsBackTheEditedSquare)
{
    QTemporaryDir folder;
    QImage wide(120, 80, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // Saved before a-copy.jpg, so a listing in order of making would fail the files() check below,
    // which wants the names sorted.
    ASSERT_TRUE(wide.save(folder.filePath("b-wide.png")));
    ASSERT_TRUE(wide.save(folder.filePath("a-copy.jpg")));
    QFile notes(folder.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));

    Window window;
    PictureScreen screen;
    auto* picker = new ImagePicker;
    picker->setSourceDirectory(folder.path());
    picker->setAllowsEditing(true);
    picker->setDelegate(&screen);
    picker->presentOver(&screen, true);
    EXPECT_EQ(ImagePicker::visiblePicker(), picker);
    EXPECT_EQ(picker->files(),
              QStringList({folder.filePath("a-copy.jpg"), folder.filePath("b-wide.png")}));
    // A file that is in the folder but is no picture is refused, and the picker stays usable for
    // the next pick.
    EXPECT_FALSE(picker->pickFile(folder.filePath("notes.txt")));

    // The delegate has run by the time pickFile returns, so nothing waits here. The edited square
    // takes the shorter side: 120 by 80 becomes 80 by 80.
    EXPECT_TRUE(picker->pickFile(folder.filePath("b-wide.png")));
    EXPECT_EQ(screen.picked.originalImage.size(), QSize(120, 80));
    EXPECT_EQ(screen.picked.editedImage.size(), QSize(80, 80));
    EXPECT_EQ(ImagePicker::visiblePicker(), nullptr);
}

TEST(ImagePickerTest, CancelAndEscapeTellTheDelegate)
{
    Window window;
    PictureScreen screen;
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Escape" : "Cancel");
        // Both passes share the screen; without the reset the Escape pass would count 2.
        screen.cancels = 0;
        auto* picker = new ImagePicker;
        picker->setDelegate(&screen);
        picker->presentOver(&screen);
        if (byKey) {
            QTest::keyClick(picker->window()->focusWidget(), Qt::Key_Escape);
        } else {
            picker->cancel();
        }
        EXPECT_EQ(screen.cancels, 1);
        EXPECT_EQ(ImagePicker::visiblePicker(), nullptr);
    }
}

// "Browse…" asks the desktop's file dialog (answered here) for a picture anywhere: a picture
// is handed over as a listed one is; no choice, or a file that is no picture, leaves the
// picker up. A folder without pictures says so and points to "Browse…".
TEST(ImagePickerTest, BrowseTakesAPictureFromAnywhere)
{
    QTemporaryDir empty;
    QTemporaryDir elsewhere;
    QImage tall(60, 90, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    ASSERT_TRUE(tall.save(elsewhere.filePath("me.png")));
    QFile notes(elsewhere.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    // Closed so that the text is on disk before the picker tries to read the file as a picture.
    notes.close();

    QString answer;
    QString askedIn;
    ImagePicker::setFileChooser([&](QWidget*, const QString& folder, const QString& filter) {
        askedIn = folder;
        EXPECT_TRUE(filter.contains("*.png"));
        return answer;
    });
    // The chooser is static and holds references to this test's locals, so it must be removed on
    // every way out, a failed ASSERT included.
    const auto restore = qScopeGuard([] { ImagePicker::setFileChooser({}); });

    Window window;
    PictureScreen screen;
    auto* picker = new ImagePicker;
    picker->setSourceDirectory(empty.path());
    picker->setAllowsEditing(true);
    picker->setDelegate(&screen);
    picker->presentOver(&screen);
    EXPECT_TRUE(picker->files().isEmpty());
    EXPECT_TRUE(picker->emptyText().startsWith("No pictures in "));
    EXPECT_TRUE(picker->emptyText().contains("Browse…"));

    for (const QString& notChosen : {QString(), elsewhere.filePath("notes.txt")}) {
        answer = notChosen;
        picker->browse();
        EXPECT_EQ(askedIn, empty.path());
        EXPECT_EQ(ImagePicker::visiblePicker(), picker);
        // Still the default, null image, which shows that the delegate was not handed a picture.
        EXPECT_TRUE(screen.picked.originalImage.isNull());
    }
    answer = elsewhere.filePath("me.png");
    picker->browse();
    EXPECT_EQ(screen.picked.originalImage.size(), QSize(60, 90));
    EXPECT_EQ(screen.picked.editedImage.size(), QSize(60, 60));
    EXPECT_EQ(ImagePicker::visiblePicker(), nullptr);
}

} // namespace
