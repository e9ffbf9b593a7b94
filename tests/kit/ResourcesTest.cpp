/*
 * Checks that the fonts and images used by name are found and that screenshots are written only on
 * request. Fonts are judged by what Qt really picks: QFontInfo for the named faces, and a text
 * layout that is never painted for the fallback between scripts. Screenshots are switched by an
 * environment variable, which belongs to the whole process, so that test unsets it at the start
 * and again once it has saved.
 */
#include "kit/Fonts.h"
#include "kit/Images.h"
#include "kit/Screenshot.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextLayout>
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
        // QFontInfo tells which font was matched, whereas QFont would only repeat the name that
        // was asked for.
        const QFontInfo info(font);
        EXPECT_TRUE(info.family().startsWith("Lato"))
            << c.name << " -> " << info.family().toStdString();
        EXPECT_EQ(info.pixelSize(), 21) << c.name;
        // ExtraBold is the dividing line: the heavy face must reach it and the two book spellings
        // must stay below it.
        EXPECT_EQ(info.weight() >= QFont::ExtraBold, c.heavy) << c.name << " " << info.weight();
    }
}

// The faces that draw text in font: family per run, and whether any glyph was missing.
struct Drawn
{
    // One entry per run, so a face can occur more than once.
    QStringList families;
    bool missingGlyph = false;
};

Drawn draw(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Without a line the layout would have no glyph runs to look at.
    layout.createLine();
    layout.endLayout();
    Drawn drawn;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        drawn.families.append(run.rawFont().familyName());
        // Glyph 0 is the one a font draws for a character it lacks, the empty box.
        drawn.missingGlyph = drawn.missingGlyph || run.glyphIndexes().contains(0);
    }
    return drawn;
}

// Names and titles in any script, with emoji, are drawn, never as empty boxes.
TEST(ResourcesTest, EmojiAndOtherScriptsFallBackToNoto)
{
    if (!QFontDatabase::hasFamily("Noto Color Emoji") || !QFontDatabase::hasFamily("Noto Sans")) {
        GTEST_SKIP() << "scripts/setup installs the Noto faces";
    }
    struct Case
    {
        QString text;
        // When empty, only missing glyphs are checked, whichever face draws the text.
        QString face; // the face that must draw part of it
    };
    const QString emoji = QString::fromUtf8("Ann \xF0\x9F\x8C\x9F Lee"); // a glowing star
    for (const Case& c : {Case{emoji, "Noto Color Emoji"},
                          Case{QString::fromUtf8("\xD0\x90\xD0\xBD\xD1\x8F \xCE\xA3"), ""},
                          Case{QString::fromUtf8("\xD8\xB3\xD8\xA7\xD8\xB1\xD8\xA9"), ""}}) {
        const Drawn drawn = draw(c.text, Fonts::named("Avenir Book", 17));
        EXPECT_FALSE(drawn.missingGlyph)
            << c.text.toStdString() << " " << drawn.families.join(",").toStdString();
        if (!c.face.isEmpty()) {
            EXPECT_TRUE(drawn.families.contains(c.face)) << drawn.families.join(",").toStdString();
            // The name's letters stay in Lato (runs come grouped by face, in no set order).
            EXPECT_FALSE(drawn.families.filter(QRegularExpression("^Lato")).isEmpty())
                << drawn.families.join(",").toStdString();
        }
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
    // An unknown name gives a null image, not an error.
    EXPECT_TRUE(Images::named("missing.png").isNull());
    EXPECT_FALSE(Images::exists("../fonts/Lato-Regular.ttf"));
}

TEST(ResourcesTest, ScreenshotWritesOnlyWhenTheFolderIsSet)
{
    QTemporaryDir folder;
    QLabel widget("Quillora");
    widget.resize(100, 40);

    // The variable may be inherited from the shell that started the tests, so it is unset before
    // the "off" case.
    qunsetenv("QUILLORA_SCREENSHOT_DIR");
    EXPECT_FALSE(Screenshot::save(&widget, "off"));

    // The folder "screens" does not exist yet; save() has to create it.
    qputenv("QUILLORA_SCREENSHOT_DIR", folder.filePath("screens").toUtf8());
    EXPECT_TRUE(Screenshot::save(&widget, "login-empty"));
    EXPECT_FALSE(Screenshot::save(&widget, "../escape"));
    qunsetenv("QUILLORA_SCREENSHOT_DIR");

    const QImage written(folder.filePath("screens/login-empty.png"));
    EXPECT_EQ(written.size(), QSize(100, 40));
    // From "screens", the name "../escape" would land here, one level up.
    EXPECT_FALSE(QFile::exists(folder.filePath("escape.png")));
}

} // namespace
