#include "model/ParenthoodLink.h"

#include "TestServer.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using Outcome = ParenthoodLink::Outcome;

class ParenthoodLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        child = server.signUp("kim@home.org", "pass", {{Key::fullName, "Kim Park"}});
        parent = server.signUp("pat@home.org", "pass", {{Key::fullName, "Pat Park"}});
    }

    QList<Outcome> createAtOnce(int attempts)
    {
        QList<Outcome> outcomes;
        for (int i = 0; i < attempts; ++i) {
            ParenthoodLink::create(parent, child, [&](Outcome outcome) { outcomes << outcome; });
        }
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return outcomes.size() == attempts; }, TestServer::waitMs));
        std::sort(outcomes.begin(), outcomes.end());
        return outcomes;
    }

    QList<Record> links() { return server.findAll(Query(Kind::Parenthood)); }

    TestServer server{TestServer::Rules::Open};
    Record child;
    Record parent;
};

// Attempts under way together, as from two phones at once: the store keeps one link, and
// the other attempts learn it is there.
TEST_F(ParenthoodLinkTest, AttemptsAtTheSameTimeStoreOneLink)
{
    EXPECT_EQ(createAtOnce(3),
              QList<Outcome>({Outcome::Linked, Outcome::AlreadyLinked, Outcome::AlreadyLinked}));
    const QList<Record> stored = links();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().reference(Key::parent).objectId(), parent.objectId());
    EXPECT_EQ(stored.first().reference(Key::child).objectId(), child.objectId());

    EXPECT_EQ(createAtOnce(1), QList<Outcome>({Outcome::AlreadyLinked}));
    EXPECT_EQ(links().size(), 1);
}

// A link of this parent to one child does not stand in for a link to another.
TEST_F(ParenthoodLinkTest, AnotherChildIsLinkedOnItsOwn)
{
    ASSERT_EQ(createAtOnce(1), QList<Outcome>({Outcome::Linked}));
    child = server.signUp("lou@home.org", "pass", {{Key::fullName, "Lou Park"}});
    EXPECT_EQ(createAtOnce(1), QList<Outcome>({Outcome::Linked}));
    EXPECT_EQ(links().size(), 2);
}

} // namespace
