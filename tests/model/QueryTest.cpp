/*
 * Checks what queries return and how many round trips they cost. The fixture signs up a teacher
 * and stores a class and three tasks that point to both. Tests that need only the records ask
 * through the TestServer helper, while those that look at errors or counts call the store with a
 * Completion. Round trips are the difference between two readings of requestCount, so no other
 * request may come between them.
 */
#include "Completion.h"
#include "TestServer.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

class QueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        teacher = server.signUp("tom@school.org", "pass", {{Key::fullName, "Tom Reed"}});
        theClass = server.makeRecord(Kind::Class, {{Key::teacher, QVariant::fromValue(teacher)}});
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The tasks are stored out of due-date order, so the ordering test would fail if records
        // simply came back in the order they were made. One reading of the time serves all three,
        // which keeps them exactly a day apart.
        for (int day : {3, 1, 2}) {
            server.makeRecord(Kind::Task, {{Key::name, QStringLiteral("day %1").arg(day)},
                                           {Key::dueDate, now.addDays(day)},
                                           {Key::teacher, QVariant::fromValue(teacher)},
                                           {Key::myClass, QVariant::fromValue(theClass)}});
        }
    }

    ObjectStore& store = ObjectStore::shared();
    TestServer server{TestServer::Rules::Open};
    Record teacher;
    Record theClass;
};

TEST_F(QueryTest, IncludedRecordsFillTheCacheSoLoadingThemMakesNoRoundTrip)
{
    server.restartClient();
    const QList<Record> tasks =
        server.findAll(Query(Kind::Task).whereEqual(Key::teacher, teacher).include(Key::myClass));
    ASSERT_EQ(tasks.size(), 3);
    const Record included = tasks.first().reference(Key::myClass);
    EXPECT_TRUE(included.isDataAvailable());

    // Read after the query, so that only the load below is measured.
    const int before = store.requestCount();
    Completion<Record, StoreError> loaded;
    store.loadIfNeededAsync(included, loaded.callback());
    // The completion runs even though the record already has its data and no request is sent.
    ASSERT_TRUE(loaded.wait());
    EXPECT_EQ(loaded.get<0>(), included);
    EXPECT_EQ(store.requestCount(), before);
    EXPECT_EQ(included.reference(Key::teacher), store.sessionUser());

    // Without the include, the reference is loaded by a round trip of its own.
    server.restartClient();
    // Any of the tasks will do, as all three point to the same class.
    const Record bareClass = server.findAll(Query(Kind::Task)).value(0).reference(Key::myClass);
    ASSERT_FALSE(bareClass.isDataAvailable());
    const int beforeLoad = store.requestCount();
    Completion<Record, StoreError> fetched;
    store.loadIfNeededAsync(bareClass, fetched.callback());
    ASSERT_TRUE(fetched.wait());
    EXPECT_EQ(store.requestCount(), beforeLoad + 1);
    EXPECT_TRUE(bareClass.isDataAvailable());
}

TEST_F(QueryTest, OrderLimitFirstAndCount)
{
    const QList<Record> ordered = server.findAll(
        Query(Kind::Task).whereEqual(Key::myClass, theClass).orderAscending(Key::dueDate));
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered.at(0).text(Key::name), "day 1");
    EXPECT_EQ(ordered.at(1).text(Key::name), "day 2");
    EXPECT_EQ(ordered.at(2).text(Key::name), "day 3");
    EXPECT_EQ(server.findAll(Query(Kind::Task).orderAscending(Key::dueDate).limit(2)).size(), 2);

    Completion<Record, StoreError> first;
    store.findFirst(Query(Kind::Task).orderAscending(Key::dueDate), first.callback());
    ASSERT_TRUE(first.wait());
    // The same instance, not just equal content: findFirst and the ordered query meet in the
    // client's one record.
    EXPECT_EQ(first.get<0>(), ordered.first());

    Completion<Record, StoreError> none;
    // The fixture makes only days 1 to 3, so this matches nothing.
    store.findFirst(Query(Kind::Task).whereEqual(Key::name, "day 9"), none.callback());
    ASSERT_TRUE(none.wait());
    EXPECT_TRUE(none.get<0>().isNull());
    EXPECT_TRUE(none.get<1>().isError()) << "finding nothing is an error for findFirst";

    Completion<int, StoreError> counted;
    store.countAll(Query(Kind::Task).whereEqual(Key::teacher, teacher), counted.callback());
    ASSERT_TRUE(counted.wait());
    EXPECT_EQ(counted.get<0>(), 3);
    EXPECT_FALSE(counted.get<1>());
}

TEST_F(QueryTest, FindAllGathersEveryPageAndOneRoundTripServesUpToTheLargestPage)
{
    // More than the server's default page, fewer than its largest: one round trip.
    for (int i = 0; i < 120; ++i) {
        server.makeRecord(Kind::Reward, {{Key::title, QStringLiteral("reward %1").arg(i)}});
    }
    int before = store.requestCount();
    EXPECT_EQ(server.findAll(Query(Kind::Reward)).size(), 120);
    EXPECT_EQ(store.requestCount(), before + 1);

    // Records large enough that the server ends each page after two of them.
    const QString large(700 * 1024, QLatin1Char('x'));
    for (int i = 0; i < 5; ++i) {
        server.makeRecord(Kind::Reward, {{Key::title, QStringLiteral("large %1").arg(i)},
                                         {Key::description, large}});
    }
    // Filtering on the long text keeps the 120 small rewards made above out of the result.
    const Query largeOnes = Query(Kind::Reward).whereEqual(Key::description, large);
    before = store.requestCount();
    const QList<Record> all = server.findAll(largeOnes);
    ASSERT_EQ(all.size(), 5);
    // The query names no order, yet the records are expected in the order they were made, which
    // also shows that the pages join without a gap or a repeat.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(all.at(i).text(Key::title), QStringLiteral("large %1").arg(i));
    }
    // Pages of two, two and one record make three round trips for five records.
    EXPECT_EQ(store.requestCount(), before + 3);
    // The limit holds across pages: the first page gives two records and the next supplies the
    // third. It is set on a copy, so largeOnes stays unlimited for the count below.
    EXPECT_EQ(server.findAll(Query(largeOnes).limit(3)).size(), 3);

    Completion<int, StoreError> counted;
    store.countAll(Query(largeOnes).limit(1), counted.callback());
    ASSERT_TRUE(counted.wait());
    // The count covers every match and takes no notice of the limit of 1.
    EXPECT_EQ(counted.get<0>(), 5);
}

TEST_F(QueryTest, AQueryNamingAnUnsavedRecordFailsWithoutARoundTrip)
{
    const int before = store.requestCount();
    Completion<QList<Record>, StoreError> found;
    // A record that was never saved has no id the server could compare with, so the store answers
    // with an error by itself. The completion still runs, with an empty list and a readable text.
    store.findAll(Query(Kind::Task).whereEqual(Key::myClass, Record(Kind::Class)),
                  found.callback());
    ASSERT_TRUE(found.wait());
    EXPECT_TRUE(found.get<0>().isEmpty());
    EXPECT_TRUE(found.get<1>().isError());
    EXPECT_FALSE(found.get<1>().userInfo().value("error").toString().isEmpty());
    EXPECT_EQ(store.requestCount(), before);
}

} // namespace
