#include "views/Common.h"

#include <QSet>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

struct NameCase
{
    const char* name; // of the case, as the test list shows it
    const char* fullName;
    const char* firstName;
    const char* lastName;
};

void PrintTo(const NameCase& tested, std::ostream* out)
{
    *out << '"' << tested.fullName << "\" -> \"" << tested.firstName << "\" + \"" << tested.lastName
         << '"';
}

class NameSplitting : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(NameSplitting, SplitsAtTheFirstAndLastBlank)
{
    const auto& c = GetParam();
    const auto fullName = QString::fromUtf8(c.fullName);
    EXPECT_EQ(Common::getFirstNameFromFullName(fullName), QString::fromUtf8(c.firstName));
    EXPECT_EQ(Common::getLastNameFromFullName(fullName), QString::fromUtf8(c.lastName));
}

// The last name keeps its leading blank, so ordering by it puts two-part names first.
INSTANTIATE_TEST_SUITE_P(
    Common, NameSplitting,
    ::testing::Values(NameCase{"ThreeParts", "Alpha Beta Gamma", "Alpha", " Gamma"},
                      NameCase{"TwoParts", "Ann Lee", "Ann", " Lee"},
                      NameCase{"OneWord", "Plato", "Plato", "Plato"},
                      NameCase{"TrailingBlank", "Ann ", "Ann", " "},
                      NameCase{"LeadingBlank", " Ann", "", " Ann"}, NameCase{"Empty", "", "", ""},
                      NameCase{"BlanksOnly", "   ", "", " "},
                      NameCase{"Accents", "Ñandú Alpha", "Ñandú", " Alpha"},
                      NameCase{"Diacritics", "Žofie Dvořáková", "Žofie", " Dvořáková"},
                      NameCase{"Chinese", "李 小龙", "李", " 小龙"},
                      // Only U+0020 separates: a tab or a no-break space is part of the name.
                      NameCase{"Tab", "Ann\tLee", "Ann\tLee", "Ann\tLee"},
                      NameCase{"NoBreakSpace", "Ann\u00a0Lee", "Ann\u00a0Lee", "Ann\u00a0Lee"}),
    [](const ::testing::TestParamInfo<NameCase>& tested) {
        return std::string(tested.param.name);
    });

TEST(Common, NullNameGivesEmptyTexts)
{
    EXPECT_TRUE(Common::getFirstNameFromFullName(QString()).isEmpty());
    EXPECT_TRUE(Common::getLastNameFromFullName(QString()).isEmpty());
}

TEST(Common, RandomStringHasTheLengthAndOnlyCapitalLetters)
{
    for (int length : {1, 5, 40}) {
        for (int draw = 0; draw < 200; ++draw) {
            const auto code = Common::randomStringWithLength(length);
            ASSERT_EQ(code.size(), length);
            for (const auto letter : code) {
                ASSERT_TRUE(letter >= QLatin1Char('A') && letter <= QLatin1Char('Z'))
                    << code.toStdString();
            }
        }
    }
}

TEST(Common, RandomStringOfZeroOrNegativeLengthIsEmpty)
{
    EXPECT_TRUE(Common::randomStringWithLength(0).isEmpty());
    EXPECT_TRUE(Common::randomStringWithLength(-3).isEmpty());
}

// A broken source (a constant, a fixed seed, a skewed index) shows up as a missing
// letter or as repeated codes; 5000 letters miss one of 26 with odds below 1e-80.
TEST(Common, RandomStringsUseEveryLetterAndDiffer)
{
    QSet<QChar> letters;
    QSet<QString> codes;
    for (int draw = 0; draw < 1000; ++draw) {
        const auto code = Common::randomStringWithLength(5);
        codes.insert(code);
        for (const auto letter : code) {
            letters.insert(letter);
        }
    }
    EXPECT_EQ(letters.size(), 26);
    // 1000 draws from 26^5 codes: a few collisions at most.
    EXPECT_GT(codes.size(), 990);
}

} // namespace
