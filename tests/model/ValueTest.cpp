/*
 * Saves values and reads them again after restarting the client, so that what is compared has been
 * to the server and back. One test sends a task holding many kinds of value and then tries reads
 * of the wrong type; the other follows a file's bytes and counts requests to see whether they are
 * fetched again. Both use the signed-up user, as a reference or as the holder of the file.
 */
#include "Completion.h"
#include "TestServer.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

class ValueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        user = server.signUp("ola@school.org", "pass", {{Key::fullName, "Ola"}});
    }

    ObjectStore& store = ObjectStore::shared();
    TestServer server{TestServer::Rules::Open};
    Record user;
};

TEST_F(ValueTest, EveryKindOfValueComesBackAsItWasStored)
{
    const QDateTime due = QDateTime::fromMSecsSinceEpoch(1765692000123, Qt::UTC);
    // The same instant written five hours ahead of UTC. QDateTime compares instants, so the
    // equality check below would pass for either form, and the time spec is checked separately to
    // show that UTC comes back.
    const QDateTime dueElsewhere = due.toOffsetFromUtc(3600 * 5);
    const StoredFile picture(FileName::profilePic, QByteArray("\x89PNG\r\n\x1a\n", 8));
    Record task(Kind::Task);
    task.set("text", QStringLiteral("Read chapter 3"));
    task.set("empty", QString());
    task.set("letters", QStringLiteral("Zoë Ångström 数学 Ёлка"));
    task.set("integer", 42);
    // Too large for 32 bits, so narrowing anywhere on the way would change it.
    task.set("big", QVariant::fromValue(qint64(-9000000000000)));
    task.set("fraction", 1.5);
    task.set("yes", true);
    task.set("no", false);
    task.set("due", dueElsewhere);
    task.set("who", user);
    task.set("picture", picture);
    ASSERT_TRUE(server.save(task));
    EXPECT_TRUE(picture.isSaved()) << "a file is uploaded before the record naming it";

    server.restartClient();
    const Record back = server.findAll(Query(Kind::Task)).value(0);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.text("text"), "Read chapter 3");
    EXPECT_TRUE(back.has("empty"));
    EXPECT_EQ(back.text("empty"), "");
    EXPECT_EQ(back.text("letters"), QStringLiteral("Zoë Ångström 数学 Ёлка"));
    EXPECT_EQ(back.integer("integer"), 42);
    // The value went in as an int and comes back as a 64-bit integer, so code that looks at the
    // variant's type must expect that.
    EXPECT_EQ(back.value("integer").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(back.integer("big"), -9000000000000);
    EXPECT_DOUBLE_EQ(back.number("fraction"), 1.5);
    EXPECT_TRUE(back.boolean("yes"));
    // An absent key also reads as false, so only has() shows that the false was stored.
    EXPECT_TRUE(back.has("no"));
    EXPECT_FALSE(back.boolean("no"));
    EXPECT_EQ(back.date("due"), due);
    EXPECT_EQ(back.date("due").timeSpec(), Qt::UTC);
    EXPECT_EQ(back.reference("who"), store.sessionUser());
    EXPECT_EQ(back.file("picture").id(), picture.id());
    EXPECT_EQ(back.file("picture").name(), FileName::profilePic);
    EXPECT_TRUE(back.createdAt().isValid());
    EXPECT_TRUE(back.updatedAt().isValid());
    // Typed reads of a key of another type, or of an absent key, give the empty value.
    EXPECT_EQ(back.text("integer"), "");
    EXPECT_EQ(back.integer("text"), 0);
    EXPECT_FALSE(back.boolean("absent"));
    EXPECT_FALSE(back.date("text").isValid());
    EXPECT_TRUE(back.reference("text").isNull());
    EXPECT_TRUE(Record().text("text").isEmpty()) << "a null handle reads as empty";
}

TEST_F(ValueTest, FilesAreStoredAndTheirBytesLoadedOnce)
{
    const QByteArray bytes(100000, 'q');
    StoredFile file(FileName::profilePic, bytes);
    Completion<bool, StoreError> saved;
    store.saveFile(file, saved.callback());
    ASSERT_TRUE(saved.wait());
    ASSERT_TRUE(saved.get<0>());
    user.set(Key::profilePic, file);
    ASSERT_TRUE(server.save(user));

    server.restartClient();
    // The restart leaves this handle without the bytes uploaded above, so the first load has to
    // fetch them.
    const StoredFile kept = store.sessionUser().file(Key::profilePic);
    ASSERT_FALSE(kept.isNull());
    Completion<QByteArray, StoreError> loaded;
    store.loadFileData(kept, loaded.callback());
    ASSERT_TRUE(loaded.wait());
    EXPECT_EQ(loaded.get<0>(), bytes);

    // Counted after the first load, so any further fetch would raise it. The second load takes the
    // file from the user record again, which shows that the bytes are not tied to one returned
    // handle.
    const int before = store.requestCount();
    Completion<QByteArray, StoreError> again;
    store.loadFileData(store.sessionUser().file(Key::profilePic), again.callback());
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(again.get<0>(), bytes);
    EXPECT_EQ(store.requestCount(), before) << "local caching keeps the bytes";
}

} // namespace
