#include "model/HandleAccess.h"
#include "model/ObjectStore.h"
#include "model/RecordCache.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// The store's event of a record this app creates may come before the write's answer: the
// instance the event made is then the same record, and it too was stored here, so that
// nothing takes the app's own write for another phone's.
TEST(RecordCacheTest, ARecordWhoseEventCameBeforeItsWritesAnswerIsKnownAsStoredHere)
{
    RecordCache cache;
    const Record fromEvent =
        cache.absorb({{"kind", "TaskCompletion"}, {"objectId", "c1"}, {"isCompleted", false}});
    ASSERT_FALSE(ObjectStore::wasCreatedHere(fromEvent));

    const Record saved(QStringLiteral("TaskCompletion"));
    HandleAccess::data(saved)->objectId = QStringLiteral("c1");
    cache.adopt(saved);

    EXPECT_TRUE(ObjectStore::wasCreatedHere(fromEvent));
    EXPECT_TRUE(ObjectStore::wasCreatedHere(cache.resolve("TaskCompletion", "c1")));
    const Record other = cache.absorb({{"kind", "TaskCompletion"}, {"objectId", "c2"}});
    EXPECT_FALSE(ObjectStore::wasCreatedHere(other)) << "another phone's record";
}

} // namespace
