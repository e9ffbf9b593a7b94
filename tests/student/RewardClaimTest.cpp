// A claim spends a membership's points on its desired reward once: all of it applies or
// none does, and a refused claim leaves nothing behind for a later save to send.

#include "model/RewardClaim.h"

#include "OtherDevice.h"
#include "RewardFixture.h"
#include "model/ObjectStore.h"
#include "model/Relation.h"
#include "model/Schema.h"

#include <QJsonArray>

namespace {

// Runs the claim and waits for its answer.
StoreError claimNow(const Record& membership, const Record& reward, const Record& student)
{
    bool answered = false;
    StoreError result;
    RewardClaim::claim(membership, reward, student, [&](StoreError error) {
        result = error;
        answered = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    return result;
}

QJsonObject reference(const Record& record)
{
    return {{"type", "ref"}, {"kind", record.kind()}, {"id", record.objectId()}};
}

// The claim as another phone sends it, over its own session: the claim alone, checked
// against the membership still wanting the reward; the store spends the points.
QJsonObject claimBatch(const Record& membership, const Record& reward, const Record& student)
{
    const QJsonObject check{
        {"query", QJsonObject{{"kind", Kind::ClassMember},
                              {"where", QJsonObject{{"objectId", membership.objectId()},
                                                    {"desiredReward", reference(reward)}}}}},
        {"count", 1}};
    const QJsonObject earn{
        {"update", Kind::Reward},
        {"id", reward.objectId()},
        {"addRelation", QJsonObject{{"usersWhoEarned", QJsonArray{reference(student)}}}}};
    return {{"checks", QJsonArray{check}}, {"writes", QJsonArray{earn}}};
}

} // namespace

class RewardClaimTest : public RewardFixture
{
};

// The store spends the price and clears the choice on its own; the app's membership shows
// both as soon as the claim is done.
TEST_F(RewardClaimTest, AClaimSpendsThePriceClearsTheChoiceAndRecordsTheStudent)
{
    const Record reward = addReward(myClass, QStringLiteral("Pizza party"), 10);
    const Record membership = addMembership(myClass, 12, reward);
    EXPECT_FALSE(claimNow(membership, reward, student));
    EXPECT_EQ(membership.integer(Key::pointsEarned), 2);
    EXPECT_FALSE(membership.reference(Key::desiredReward));
    EXPECT_FALSE(membership.hasUnsavedChanges());
    EXPECT_FALSE(reward.hasUnsavedChanges());
    EXPECT_EQ(claimers(reward), QStringList({student.objectId()}));
    const Record stored = storedMembership(membership);
    EXPECT_EQ(stored.integer(Key::pointsEarned), 2);
    EXPECT_FALSE(stored.reference(Key::desiredReward));
}

// Points too few, or a reward no longer wanted: refused whole, and the membership the
// app holds shows the store's values, so its next save (a new choice) spends nothing.
TEST_F(RewardClaimTest, ARefusedClaimChangesNothingNowOrAtTheNextSave)
{
    const Record reward = addReward(myClass, QStringLiteral("Pizza party"), 10);
    const Record other = addReward(myClass, QStringLiteral("Homework pass"), 5);
    const Record poor = addMembership(myClass, 9, reward);
    const Record biology = makeClass(QStringLiteral("Biology"));
    const Record notWanting = addMembership(biology, 50, other);

    for (const Record& membership : {poor, notWanting}) {
        EXPECT_EQ(claimNow(membership, reward, student).code(), "conflict");
    }
    EXPECT_EQ(poor.integer(Key::pointsEarned), 9);
    EXPECT_EQ(poor.reference(Key::desiredReward), reward);
    EXPECT_FALSE(poor.hasUnsavedChanges());
    EXPECT_FALSE(reward.hasUnsavedChanges());

    Record choice = poor;
    choice.set(Key::desiredReward, other);
    ASSERT_TRUE(server.save(choice));
    EXPECT_TRUE(claimers(reward).isEmpty());
    EXPECT_EQ(storedMembership(poor).integer(Key::pointsEarned), 9);
    EXPECT_EQ(storedMembership(notWanting).integer(Key::pointsEarned), 50);
}

// Two phones of the student claim the same reward at once with points for one claim:
// exactly one claim goes through and the points never go below zero.
TEST_F(RewardClaimTest, TwoPhonesClaimingAtOnceClaimOnce)
{
    const Record reward = addReward(myClass, QStringLiteral("Pizza party"), 10);
    const Record membership = addMembership(myClass, 15, reward);
    OtherDevice phone(server);
    ASSERT_TRUE(phone.logIn(studentEmail, password));

    int phoneStatus = 0;
    bool appAnswered = false;
    StoreError appError;
    phone.post(QStringLiteral("/v1/batch"), claimBatch(membership, reward, student),
               [&](int status, QJsonObject) { phoneStatus = status; });
    RewardClaim::claim(membership, reward, student, [&](StoreError error) {
        appError = error;
        appAnswered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return appAnswered && phoneStatus != 0; }, 10000));

    const int granted = (phoneStatus == 200 ? 1 : 0) + (appError ? 0 : 1);
    EXPECT_EQ(granted, 1) << "phone " << phoneStatus << ", app " << appError.code().toStdString();
    EXPECT_TRUE(phoneStatus == 200 || phoneStatus == 409) << phoneStatus;
    EXPECT_TRUE(!appError || appError.code() == "conflict") << appError.code().toStdString();
    EXPECT_EQ(claimers(reward), QStringList({student.objectId()}));
    EXPECT_EQ(storedMembership(membership).integer(Key::pointsEarned), 5);
}

// A double press on one phone: the second claim finds the reward no longer wanted.
TEST_F(RewardClaimTest, ADoublePressClaimsOnce)
{
    const Record reward = addReward(myClass, QStringLiteral("Pizza party"), 10);
    const Record membership = addMembership(myClass, 25, reward);
    int answers = 0;
    int refused = 0;
    for (int press = 0; press < 2; ++press) {
        RewardClaim::claim(membership, reward, student, [&](StoreError error) {
            ++answers;
            refused += error ? 1 : 0;
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 2; }, 10000));
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(storedMembership(membership).integer(Key::pointsEarned), 15);
}
