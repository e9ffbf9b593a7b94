#include "kit/ImagePicker.h"

#include "kit/ImagePickerDelegate.h"
#include "kit/ViewController.h"
#include "kit/Window.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PictureScreen : public ViewController, public ImagePickerDelegate
{
public:
    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePicker* picker,
                                                            const ImagePickerInfo& info) override
    {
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
    EXPECT_FALSE(picker->pickFile(folder.filePath("notes.txt")));

    EXPECT_TRUE(picker->pickFile(folder.filePath("b-wide.png")));
    EXPECT_EQ(screen.picked.originalImage.size(), QSize(120, 80));
    EXPECT_EQ(screen.picked.editedImage.size(), QSize(80, 80));
    EXPECT_EQ(ImagePicker::visiblePicker(), nullptr);
}

TEST(ImagePickerTest, CancelTellsTheDelegate)
{
    Window window;
    PictureScreen screen;
    auto* picker = new ImagePicker;
    picker->setDelegate(&screen);
    picker->presentOver(&screen);
    picker->cancel();
    EXPECT_EQ(screen.cancels, 1);
    EXPECT_EQ(ImagePicker::visiblePicker(), nullptr);
}

} // namespace
