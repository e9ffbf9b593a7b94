#include "kit/Fonts.h"
#include "kit/Images.h"
#include "kit/Screenshot.h"

#include <QFontInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ResourcesTest, NamedFacesResolveToTheBundledLato)
{
    struct Case
    {
        const char* name;
        bool heavy;
    };
    for (const Case& c :
         {Case{"Avenir-Heavy", true}, Case{"Avenir-Book", false}, Case{"Avenir Book", false}}) {
        const QFont font = Fonts::named(c.name, 21);
        const QFontInfo info(font);
        EXPECT_TRUE(info.family().startsWith("Lato"))
            << c.name << " -> " << info.family().toStdString();
        EXPECT_EQ(info.pixelSize(), 21) << c.name;
        EXPECT_EQ(info.weight() >= QFont::ExtraBold, c.heavy) << c.name << " " << info.weight();
    }
}

TEST(ResourcesTest, EveryImageTheScreensNameIsBundled)
{
    for (const char* name :
         {"settings.png", "noProfPic.png", "addClass.png", "checkBullitenBoard.png",
          "addProfPic.png", "changeProfPic.png", "art.png", "english.png", "science.png",
          "math.png", "history.png", "language.png", "other.png"}) {
        EXPECT_FALSE(Images::named(name).isNull()) << name;
    }
    EXPECT_TRUE(Images::named("missing.png").isNull());
    EXPECT_FALSE(Images::exists("../fonts/Lato-Regular.ttf"));
}

TEST(ResourcesTest, ScreenshotWritesOnlyWhenTheFolderIsSet)
{
    QTemporaryDir folder;
    QLabel widget("Quillora");
    widget.resize(100, 40);

    qunsetenv("QUILLORA_SCREENSHOT_DIR");
    EXPECT_FALSE(Screenshot::save(&widget, "off"));

    qputenv("QUILLORA_SCREENSHOT_DIR", folder.filePath("screens").toUtf8());
    EXPECT_TRUE(Screenshot::save(&widget, "login-empty"));
    EXPECT_FALSE(Screenshot::save(&widget, "../escape"));
    qunsetenv("QUILLORA_SCREENSHOT_DIR");

    const QImage written(folder.filePath("screens/login-empty.png"));
    EXPECT_EQ(written.size(), QSize(100, 40));
    EXPECT_FALSE(QFile::exists(folder.filePath("escape.png")));
}

} // namespace
