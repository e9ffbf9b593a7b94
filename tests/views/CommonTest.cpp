#include "views/Common.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

struct NameCase
{
    const char* fullName;
    const char* firstName;
    const char* lastName;
};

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
    ::testing::Values(NameCase{"Alpha Beta Gamma", "Alpha", " Gamma"},
                      NameCase{"Ann Lee", "Ann", " Lee"}, NameCase{"Plato", "Plato", "Plato"},
                      NameCase{"Ann ", "Ann", " "}, NameCase{" Ann", "", " Ann"},
                      NameCase{"", "", ""}, NameCase{"   ", "", " "},
                      NameCase{"Ñandú Alpha", "Ñandú", " Alpha"},
                      NameCase{"Žofie Dvořáková", "Žofie", " Dvořáková"},
                      NameCase{"李 小龙", "李", " 小龙"},
                      // Only U+0020 separates: a tab or a no-break space is part of the name.
                      NameCase{"Ann\tLee", "Ann\tLee", "Ann\tLee"},
                      NameCase{"Ann\u00a0Lee", "Ann\u00a0Lee", "Ann\u00a0Lee"}));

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
