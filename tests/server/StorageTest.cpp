// The storage backends against one suite: each case runs on SQLite and on a real
// PostgreSQL, so that the two keep the same semantics, query plans and schema versioning.
#include "StorageBackend.h"
#include "server/storage/StorageError.h"
#include "server/storage/StorageFactory.h"
#include "server/storage/sqlite/SqliteDatabase.h"
#include "server/storage/sqlite/SqliteStorage.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <thread>

using namespace quillora::server::storage;
using quillora::wire::Date;
using quillora::wire::FileReference;
using quillora::wire::Reference;
using quillora::wire::Value;

namespace {

// Builds a query that leaves limit, ordering and position at their defaults. An equality with an
// empty Value asks for records that lack the key, which the value matching test relies on.
RecordQuery query(const std::string& kind,
                  std::vector<std::pair<std::string, Value>> equalities = {})
{
    RecordQuery q;
    q.kind = kind;
    q.equalities = std::move(equalities);
    return q;
}

// The leading 0 is a placeholder for the seq: insertRecord takes a named record, and the query
// plan test reads r.seq straight after inserting. That is why callers keep the record in a local
// variable.
StoredRecord record(const std::string& kind, const std::string& id,
                    std::map<std::string, Value> data)
{
    return StoredRecord{0, kind, id, 1, 1, std::move(data)};
}

// Keeps the order of the records, so comparing the result with a list checks the order as well as
// the membership.
std::vector<std::string> ids(const std::vector<StoredRecord>& records)
{
    std::vector<std::string> result;
    for (const auto& r : records) {
        result.push_back(r.id);
    }
    return result;
}

// Starts all threads before joining any, so that the work overlaps, and hands each its own index.
// References captured by `work` stay valid because this returns only after the last join. An
// exception that escapes `work` would terminate the whole test program, so callers catch the ones
// they expect.
void runTogether(int threads, const std::function<void(int)>& work)
{
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) {
        running.emplace_back(work, i);
    }
    for (auto& thread : running) {
        thread.join();
    }
}

// Each test gets its own folder and database on the backend given as the parameter. The fixture
// holds no open store: tests open one, or several over the same database, as local variables.
class StorageTest : public ::testing::TestWithParam<const StorageBackend*>
{
protected:
    void SetUp() override
    {
        std::random_device random;
        // The random name keeps test processes that run at the same time out of each other's
        // folders.
        folder = std::filesystem::temp_directory_path() /
                 ("quillora-storage-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(folder);
        // The folder has to exist by now, since the backend is handed it to place a database in.
        database = backend().freshDatabase(folder);
    }
    // Stores are locals of the test body, so they are already closed when the folder goes.
    void TearDown() override { std::filesystem::remove_all(folder); }

    const StorageBackend& backend() const { return *GetParam(); }
    // A new store on every call, over the same database: a second call stands for a reopening or
    // for another process.
    std::unique_ptr<Storage> open() const { return StorageFactory::open(database); }

    std::filesystem::path folder;
    std::string database;
};

TEST_P(StorageTest, AFailingWriteIsUndoneAloneWhileTheOthersCommit)
{
    const auto storage = open();
    constexpr int writers = 16;
    std::atomic<int> failed = 0;
    // Sixteen writes are submitted at once through one store, so that a backend which commits
    // several together is tested too: the failure of number 7 must not take its neighbours along.
    runTogether(writers, [&](int i) {
        try {
            storage->write([&](StorageWriter& writer) {
                auto r = record("Task", "id" + std::to_string(i), {{"n", Value(i)}});
                writer.insertRecord(r);
                if (i == 7) {
                    // Thrown after the insert, so that there is something to undo. The exception
                    // must come back out of the write() call that caused it and out of no other,
                    // which the count of one failure checks.
                    throw std::runtime_error("refused after writing");
                }
            });
        } catch (const std::runtime_error&) {
            ++failed;
        }
    });
    EXPECT_EQ(failed, 1);
    storage->read([&](StorageReader& reader) {
        // Fifteen of the sixteen records remain.
        EXPECT_EQ(reader.countRecords(query("Task")), writers - 1);
        EXPECT_FALSE(reader.findRecord("Task", "id7"));
        EXPECT_EQ(reader.countRecords(query("Task", {{"n", Value(7)}})), 0); // nor its index
    });
}

TEST_P(StorageTest, TheChangeLogHoldsWhatCommittedInOrderAndIsTrimmedAsAPrefix)
{
    const auto storage = open();
    // Declared outside the writes because the later update and delete need the record as the
    // insert left it.
    auto note = record("Note", "note", {{"text", Value("one")}});
    storage->write([&](StorageWriter& writer) { writer.insertRecord(note); });
    // Undone with its write: neither the record nor its change is kept.
    EXPECT_ANY_THROW(storage->write([&](StorageWriter& writer) {
        auto lost = record("Note", "lost", {});
        writer.insertRecord(lost);
        throw std::runtime_error("refused after writing");
    }));
    storage->write([&](StorageWriter& writer) {
        // updateRecord takes the whole record with its new data, and beside it the names of the
        // keys that changed. Update and delete share one write, yet each must leave its own change
        // in the log.
        note.data["text"] = Value("two");
        writer.updateRecord(note, {"text"});
        writer.deleteRecord(note);
    });
    std::vector<StoredChange> changes;
    // Reads from the beginning of the log. The bounds of 100 and 1 << 20 are far above what a few
    // small changes need, so neither cuts the result short.
    storage->read([&](StorageReader& reader) { changes = reader.findChanges(0, 100, 1 << 20); });
    ASSERT_EQ(changes.size(), 3u);
    using Operation = StoredChange::Operation;
    EXPECT_EQ(changes[0].operation, Operation::Created);
    EXPECT_EQ(changes[1].operation, Operation::Updated);
    EXPECT_EQ(changes[1].record.data.at("text"), Value("two"));
    EXPECT_EQ(changes[2].operation, Operation::Deleted);
    EXPECT_EQ(changes[2].record.data.at("text"), Value("two")); // as it was last
    // Only the order is compared. The numbers need not be consecutive, so a number used up by the
    // undone write would do no harm.
    EXPECT_LT(changes[0].seq, changes[1].seq);
    EXPECT_LT(changes[1].seq, changes[2].seq);

    // The newest one kept: the span moves past the rest, and numbers go on above the head,
    // across a reopening.
    storage->write([](StorageWriter& writer) { writer.trimChanges(0, 1); });
    ChangeLogSpan span;
    storage->read([&](StorageReader& reader) {
        span = reader.changeLogSpan();
        EXPECT_EQ(reader.findChanges(0, 100, 1 << 20).size(), 1u);
    });
    EXPECT_EQ(span.trimmedThrough, changes[1].seq);
    EXPECT_EQ(span.head, changes[2].seq);
    // By age: all of it.
    storage->write([](StorageWriter& writer) {
        // The reverse of the trim above: a count of 1000 would keep everything, while the largest
        // possible time makes every change old enough. Either bound is therefore enough to remove
        // a change.
        writer.trimChanges(std::numeric_limits<std::int64_t>::max(), 1000);
    });
    // The log is empty now, so the next number cannot be derived from the changes that are left. A
    // store that did so would start again at low numbers, and a reader that remembers its last seq
    // would miss the new changes.
    const auto reopened = open();
    reopened->write([](StorageWriter& writer) {
        auto next = record("Note", "next", {});
        writer.insertRecord(next);
    });
    reopened->read([&](StorageReader& reader) {
        const auto after = reader.changeLogSpan();
        // The span still tells how far the log was trimmed, although no trimmed change is there to
        // show it.
        EXPECT_EQ(after.trimmedThrough, changes[2].seq);
        const auto kept = reader.findChanges(0, 100, 1 << 20);
        // A failed ASSERT returns from this lambda alone, which is enough to protect the kept[0]
        // below.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_GT(kept[0].seq, changes[2].seq);
        EXPECT_EQ(after.head, kept[0].seq);
    });
}

TEST_P(StorageTest, WritesWaitingForTheDatabaseKeepNoCallerWaiting)
{
    const auto storage = open();
    constexpr int writes = 100; // more than any pool of threads the server keeps
    std::atomic<int> committed = 0;
    std::atomic<int> failed = 0;
    {
        // Held to the end of the block, so none of the writes submitted inside it can commit
        // before then.
        const auto lock = backend().lockWrites(database);
        for (int i = 0; i < writes; ++i) {
            // submitWrite has to return without waiting for the commit: the lock is released by
            // this same thread after the loop, so a call that waited would never come back.
            storage->submitWrite(
                [i](StorageWriter& writer) {
                    auto r = record("Task", "id" + std::to_string(i), {});
                    writer.insertRecord(r);
                },
                [&](std::exception_ptr failure) { ++(failure ? failed : committed); });
        }
        // All of them were taken while none could commit, and reads go on meanwhile.
        storage->read(
            [](StorageReader& reader) { EXPECT_EQ(reader.countRecords(query("Task")), 0); });
        // Checked while the lock is still held; after the block the writes may land at any moment.
        EXPECT_EQ(committed + failed, 0);
    }
    // Waits until the submitted writes have ended and reported, so the counters are final
    // afterwards.
    storage->finishWrites();
    EXPECT_EQ(committed, writes);
    EXPECT_EQ(failed, 0);
    storage->read(
        [&](StorageReader& reader) { EXPECT_EQ(reader.countRecords(query("Task")), writes); });
}

TEST_P(StorageTest, EqualityQueriesSearchIndexesAndNeverScan)
{
    {
        // A store in use: many kinds, so that no kind is a large share of the records.
        const auto storage = open();
        storage->write([](StorageWriter& writer) {
            // Thirty kinds share 3000 records, 100 to a kind, and each of the 300 class references
            // appears in ten records. A planner that goes by statistics then has reason to prefer
            // an index to a scan.
            for (int i = 0; i < 3000; ++i) {
                auto r =
                    record("Kind" + std::to_string(i % 30), "r" + std::to_string(i),
                           {{"myClass", Value(Reference{"Class", "c" + std::to_string(i % 300)})},
                            {"dueDate", Value(Date{i})}});
                writer.insertRecord(r);
                // The first 300 records include r0, r30 up to r270, all of Kind0, which serve as
                // the owners and so must exist before findRecord is dereferenced. For i = 307 the
                // owner is 307 % 10 * 30 = 210, so r210. The remaining 2700 records spread over
                // ten owners, 270 each.
                if (i >= 300) {
                    // Ten relations of Kind0 records, 270 members each.
                    writer.addRelationMembers(
                        *writer.findRecord("Kind0", "r" + std::to_string(i % 10 * 30)), "students",
                        {r.seq});
                }
            }
        });
    }
    // The ids and kinds asked for below do not occur in the data. Only the plans are judged, never
    // the results.
    const Value classRef(Reference{"Class", "abcdefghij"});
    RecordQuery ordered = query("Task", {{"teacher", classRef}});
    ordered.orderAscending = "dueDate";
    RecordQuery parents = query("Parenthood");
    // One key with three accepted values, which must be searched through the value index as an
    // equality is.
    parents.oneOf = {
        {"child",
         {Value(Reference{"User", "abcdefghij"}), Value(Reference{"User", "bcdefghijk"}),
          Value(Reference{"User", "cdefghijkl"})}}};
    RecordQuery members;
    members.objectId = "abcdefghij";
    members.relatedTo = RecordQuery::RelationScope{"Class", "abcdefghij", "students"};
    const std::vector<std::pair<const char*, RecordQuery>> queries = {
        {"kind only", query("Task")},
        {"one equality", query("Task", {{"myClass", classRef}})},
        {"two equalities", query("TaskCompletion", {{"task", classRef}, {"asignee", classRef}})},
        {"equality with order", ordered},
        {"equality and null",
         query("ClassMember", {{"theClass", classRef}, {"desiredReward", Value()}})},
        {"relation members narrowed by objectId", members},
        {"one of several values", parents},
    };
    // Takes a copy of each query, so that the limit can be set although the list is const.
    for (auto [name, q] : queries) {
        SCOPED_TRACE(name);
        q.limit = 101; // a page, as the engine asks for
        const auto plan = backend().plan(database, q);
        // Without this an empty plan would pass, since the loop below would have nothing to check.
        ASSERT_FALSE(plan.empty());
        std::string all;
        for (const auto& step : plan) {
            EXPECT_FALSE(backend().isFullScan(step)) << step;
            all += step + "\n";
        }
        // The queries by kind alone and by relation compare no values, so they are only required
        // not to scan. The others must name the index on values in some step of their plan.
        if (!q.equalities.empty() || !q.oneOf.empty()) {
            EXPECT_NE(all.find("record_values_by_value"), std::string::npos) << all;
        }
    }
}

TEST_P(StorageTest, TheSchemaIsVersionedAndANewerOneIsRefused)
{
    // Resetting closes the store at once, so the version is read from what was left in the
    // database.
    open().reset();
    EXPECT_EQ(backend().schemaVersion(database), backend().currentSchemaVersion());
    open().reset(); // opening a current store again changes nothing
    EXPECT_EQ(backend().schemaVersion(database), backend().currentSchemaVersion());
    // A version above the current one stands for a store written by a later server.
    backend().setSchemaVersion(database, 99);
    try {
        open();
        // FAIL records the failure and returns, so the catch below sees only what open() throws.
        // An exception of another type than StorageError fails the test as well.
        FAIL() << "a database from a newer server was opened";
    } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("newer"), std::string::npos) << error.what();
    }
}

// Values of every type: each matches only itself (the text "10" is not the integer 10),
// and ordering by a key puts records without it first, then numbers, then texts.
TEST_P(StorageTest, ValuesMatchTheirOwnTypeAndOrderNumbersBeforeTexts)
{
    // The order of this list is the insertion order, and so the natural order that the queries
    // without ordering are compared with. int10 and float10 differ as equalities but tie when
    // sorted.
    const std::vector<std::pair<std::string, Value>> values = {
        {"text10", Value("10")},
        {"int10", Value(10)},
        {"float10", Value(10.0)},
        {"floatHalf", Value(2.5)},
        {"intBig", Value(std::int64_t{9007199254740993})}, // not exact as a double
        {"intNegative", Value(-3)},
        {"boolTrue", Value(true)},
        {"date", Value(Date{1700000000000})},
        {"ref", Value(Reference{"Class", "abcdefghij"})},
        {"file", Value(FileReference{"pic", "filefilefi"})},
        {"textNul", Value(std::string("a\0b", 3))},
        {"textA", Value("a")},
        {"textEmpty", Value("")},
    };
    const auto storage = open();
    storage->write([&](StorageWriter& writer) {
        // Has no "v" at all: the one record that the query for an empty value must find, and the
        // first one when sorted.
        auto none = record("Item", "none", {});
        writer.insertRecord(none);
        for (const auto& [id, value] : values) {
            auto r = record("Item", id, {{"v", value}});
            writer.insertRecord(r);
        }
    });
    storage->read([&](StorageReader& reader) {
        for (const auto& [id, value] : values) {
            SCOPED_TRACE(id);
            const auto found = reader.findRecords(query("Item", {{"v", value}}));
            EXPECT_EQ(ids(found), std::vector<std::string>{id});
            // Protects front() below, which must not be called on an empty result.
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found.front().data.at("v"), value);
        }
        EXPECT_EQ(ids(reader.findRecords(query("Item", {{"v", Value()}}))),
                  std::vector<std::string>{"none"});
        // One of several values: each matches as it would alone, in the natural order.
        RecordQuery anyOf = query("Item");
        // The values are listed as text, number, reference, but the result follows insertion:
        // int10, then ref, then textA.
        anyOf.oneOf = {{"v", {Value("a"), Value(10), Value(Reference{"Class", "abcdefghij"})}}};
        EXPECT_EQ(ids(reader.findRecords(anyOf)),
                  (std::vector<std::string>{"int10", "ref", "textA"}));
        EXPECT_EQ(reader.countRecords(anyOf), 3);

        RecordQuery ordered = query("Item");
        ordered.orderAscending = "v";
        // The boolean sorts among the numbers, between -3 and 2.5, and the date goes by its own
        // number, below intBig. References and files fall among the texts: ref between "10" and
        // "a", file after "a" and "a\0b". The empty text is the first of the texts.
        const std::vector<std::string> expected = {
            "none",   "intNegative", "boolTrue", "floatHalf", "int10", "float10", "date",
            "intBig", "textEmpty",   "text10",   "ref",       "textA", "textNul", "file"};
        const auto all = reader.findRecords(ordered);
        // 10 and 10.0 are equal as numbers: they keep their insertion order.
        EXPECT_EQ(ids(all), expected);

        // Page by page, each page after the last record of the one before, gives the same.
        std::vector<std::string> paged;
        RecordQuery page = ordered;
        // Fourteen records in pages of three make four full pages and one of two. The loop then
        // asks once more and stops at the empty page.
        page.limit = 3;
        for (;;) {
            const auto records = reader.findRecords(page);
            if (records.empty()) {
                break;
            }
            for (const auto& r : records) {
                paged.push_back(r.id);
            }
            const auto& last = records.back();
            const auto it = last.data.find("v");
            // The position carries the seq beside the sort value, so that records with equal
            // values, such as 10 and 10.0, can still be told apart when a page ends between them.
            // A record without the key is placed by an empty Value.
            page.after =
                RecordQuery::Position{last.seq, it == last.data.end() ? Value() : it->second};
        }
        EXPECT_EQ(paged, expected);
    });
}

// Several stores over one database stand for several server processes: every
// read-modify-write lands, a user name is taken once, a relation member is added once, and
// a write that checks a count before it inserts lands once.
TEST_P(StorageTest, ConcurrentWritersThroughTwoStoresStayCorrect)
{
    const auto first = open();
    const auto second = open();
    // Committed before the threads start, so their findRecord calls can be dereferenced without a
    // check.
    first->write([](StorageWriter& writer) {
        auto counter = record("ClassMember", "counter", {{"pointsEarned", Value(0)}});
        writer.insertRecord(counter);
        auto owner = record("Class", "owner", {});
        writer.insertRecord(owner);
        auto member = record("User", "member", {});
        writer.insertRecord(member);
    });
    constexpr int threads = 8;
    constexpr int rounds = 15;
    std::atomic<int> accountsMade = 0;
    std::atomic<int> otherFailures = 0;
    runTogether(threads, [&](int t) {
        // Odd threads use one store and even threads the other, so any ordering kept within a
        // single store is not enough to pass.
        Storage& storage = t % 2 ? *first : *second;
        // A write that checks a query's count before it writes, as a batch does.
        storage.write([&](StorageWriter& writer) {
            // The count and the insert must act as one step. If two writes both saw 0, both would
            // insert, and the count of rewards at the end would be 2.
            const auto claims = writer.countRecords(query("Reward", {{"claimedBy", Value("ann")}}));
            // Long enough between the check and the write that the others check meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (claims == 0) {
                // The id differs per thread, so a second claim would not fail as a duplicate id:
                // only the check above can prevent it.
                auto claim =
                    record("Reward", "claim" + std::to_string(t), {{"claimedBy", Value("ann")}});
                writer.insertRecord(claim);
            }
        });
        for (int i = 0; i < rounds; ++i) {
            // Reads, adds one and writes back within one write. Eight threads with fifteen rounds
            // must end at 120; an update lost between two stores would leave less.
            storage.write([](StorageWriter& writer) {
                auto counter = *writer.findRecord("ClassMember", "counter");
                counter.data["pointsEarned"] =
                    Value(counter.data["pointsEarned"].as<std::int64_t>() + 1);
                writer.updateRecord(counter, {"pointsEarned"});
            });
        }
        // All eight threads add the same member to the same relation. A repeated addition must
        // neither fail nor be counted twice.
        storage.write([](StorageWriter& writer) {
            const auto owner = *writer.findRecord("Class", "owner");
            writer.addRelationMembers(owner, "students",
                                      {writer.findRecord("User", "member")->seq});
        });
        try {
            storage.write([&](StorageWriter& writer) {
                // The user ids differ, so the threads collide on the name "ann" alone. The
                // exception also undoes the write, and the seven threads that come too late expect
                // it.
                if (writer.findAccount("ann")) {
                    throw std::invalid_argument("taken");
                }
                auto user = record("User", "user" + std::to_string(t), {});
                writer.insertRecord(user);
                writer.insertAccount({user.id, "ann", "hash"});
            });
            ++accountsMade;
        } catch (const std::invalid_argument&) {
        } catch (...) {
            // Anything but "taken" counts as a failure, for instance a conflict between the two
            // stores that surfaces to the caller.
            ++otherFailures;
        }
    });
    EXPECT_EQ(accountsMade, 1);
    EXPECT_EQ(otherFailures, 0);
    // Read through one store, although half of the threads wrote through the other.
    second->read([&](StorageReader& reader) {
        EXPECT_EQ(reader.findRecord("ClassMember", "counter")->data.at("pointsEarned"),
                  Value(threads * rounds));
        RecordQuery members;
        members.relatedTo = RecordQuery::RelationScope{"Class", "owner", "students"};
        EXPECT_EQ(reader.countRecords(members), 1);
        EXPECT_EQ(reader.countRecords(query("Reward")), 1);
    });
}

TEST_P(StorageTest, AReadSeesOneSnapshotWhileOthersWrite)
{
    const auto storage = open();
    const auto writeOne = [&](const std::string& id) {
        storage->write([&](StorageWriter& writer) {
            auto r = record("Task", id, {});
            writer.insertRecord(r);
        });
    };
    writeOne("before");
    storage->read([&](StorageReader& reader) {
        EXPECT_EQ(reader.countRecords(query("Task")), 1);
        // Runs on a thread of its own, and get() waits for it, so the record is committed before
        // the second count. This also shows that an open read does not block a write: if it did,
        // the test would hang here.
        std::async(std::launch::async, writeOne, "during").get();
        EXPECT_EQ(reader.countRecords(query("Task")), 1);
        EXPECT_FALSE(reader.findRecord("Task", "during"));
    });
    // A new read takes a new snapshot and sees both records.
    storage->read([&](StorageReader& reader) { EXPECT_EQ(reader.countRecords(query("Task")), 2); });
}

TEST_P(StorageTest, FilesAreReadInPiecesByteForByte)
{
    std::string bytes;
    for (int i = 0; i < 300'000; ++i) {
        // 7 and 256 have no common factor, so any 256 consecutive bytes hold each byte value once.
        bytes += static_cast<char>(i * 7 % 256); // NULs and high bytes among them
    }
    const auto storage = open();
    storage->write([&](StorageWriter& writer) {
        writer.insertFile({"filefilefi", "pic", bytes, 5});
    });
    storage->read([&](StorageReader& reader) {
        EXPECT_EQ(reader.fileSize("filefilefi"), static_cast<std::int64_t>(bytes.size()));
        EXPECT_TRUE(reader.fileExists("filefilefi"));
        // The id of a file counts as taken just as the id of a record does.
        EXPECT_TRUE(reader.idExists("filefilefi"));
        EXPECT_FALSE(reader.fileSize("missingmis"));
        std::string read;
        // 300000 bytes take five reads. The last starts at 262144 and asks for 65536, but gets the
        // 37856 that are left, so a read across the end is shortened and is no error.
        for (std::size_t at = 0; at < bytes.size(); at += 65536) {
            read += reader.readFile("filefilefi", static_cast<std::int64_t>(at), 65536);
        }
        // Compared as a bool, so that a failure does not print both strings of 300000 bytes.
        EXPECT_TRUE(read == bytes);
        // Reading at the very end gives an empty piece, whereas a file that does not exist throws.
        EXPECT_EQ(reader.readFile("filefilefi", static_cast<std::int64_t>(bytes.size()), 10), "");
        EXPECT_THROW(reader.readFile("missingmis", 0, 10), StorageError);
    });
}

TEST_P(StorageTest, SessionsEndByEitherTimeAndEventsCountPerHour)
{
    const auto storage = open();
    storage->write([](StorageWriter& writer) {
        auto user = record("User", "user", {});
        writer.insertRecord(user);
        writer.insertAccount({"user", "ann", "$argon2id$hash"});
        writer.insertSession("old", "user", 1000);
        writer.insertSession("idle", "user", 5000);
        writer.insertSession("fresh", "user", 5000);
        writer.touchSession("fresh", 9000);
        // The first bound is for the creation time, the second for the last use. "old" was created
        // at 1000, before 2000. "idle" passes that bound but was last used at 5000, before 8000.
        // "fresh" was created at 5000 and touched at 9000, so it alone stays.
        writer.deleteSessionsEnded(2000, 8000);
        // The first and the last millisecond of one hour, then the first of the next. The count by
        // name adds up the hours and gives 3.
        for (const std::int64_t at : {3'600'000, 7'199'999, 7'200'000}) {
            writer.recordEvent("appOpened", at);
        }
    });
    storage->read([](StorageReader& reader) {
        EXPECT_FALSE(reader.findSession("old"));
        EXPECT_FALSE(reader.findSession("idle"));
        const auto fresh = reader.findSession("fresh");
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->userId, "user");
        EXPECT_EQ(fresh->createdAt, 5000);
        EXPECT_EQ(fresh->lastUsedAt, 9000);
        EXPECT_EQ(reader.findAccount("ann")->passwordHash, "$argon2id$hash");
        EXPECT_EQ(reader.countEvents("appOpened"), 3);
        EXPECT_EQ(reader.countEvents("other"), 0);
    });
    // Deleting the user ends its account and sessions with it.
    storage->write(
        [](StorageWriter& writer) { writer.deleteRecord(*writer.findRecord("User", "user")); });
    storage->read([](StorageReader& reader) {
        EXPECT_FALSE(reader.findAccount("ann"));
        EXPECT_FALSE(reader.findSession("fresh"));
    });
}

TEST_P(StorageTest, ARecordExpectedWithTheSessionIsFoundAsALookupWouldFindIt)
{
    const auto storage = open();
    storage->write([](StorageWriter& writer) {
        auto user = record("User", "user", {});
        writer.insertRecord(user);
        auto task = record("Task", "task", {{"name", Value("Read")}, {"points", Value(3)}});
        writer.insertRecord(task);
        writer.insertAccount({"user", "ann", "$argon2id$hash"});
        writer.insertSession("live", "user", 5000);
    });
    struct Case
    {
        const char* name;
        std::string session;
        std::string kind;
        std::string id;
    };
    const Case cases[] = {
        {"both there", "live", "Task", "task"},     {"no such session", "gone", "Task", "task"},
        {"no such record", "live", "Task", "none"}, {"another kind's id", "live", "User", "task"},
        {"neither", "gone", "Task", "none"},
    };
    // Plain lookups in a read of their own give the expected answers; a second read repeats them
    // after expectRecord. The hint may change how the record is fetched, never what is found,
    // including when the session or the record is missing or the id belongs to another kind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<StoredSession> expectedSession;
        std::optional<StoredRecord> expectedRecord;
        storage->read([&](StorageReader& reader) {
            expectedSession = reader.findSession(c.session);
            expectedRecord = reader.findRecord(c.kind, c.id);
        });
        storage->read([&](StorageReader& reader) {
            // Has to precede findSession, the lookup that the expected record is meant to go along
            // with.
            reader.expectRecord(c.kind, c.id);
            const auto session = reader.findSession(c.session);
            ASSERT_EQ(session.has_value(), expectedSession.has_value());
            if (session) {
                EXPECT_EQ(session->userId, expectedSession->userId);
                EXPECT_EQ(session->lastUsedAt, expectedSession->lastUsedAt);
            }
            const auto found = reader.findRecord(c.kind, c.id);
            ASSERT_EQ(found.has_value(), expectedRecord.has_value());
            if (found) {
                EXPECT_EQ(found->seq, expectedRecord->seq);
                EXPECT_EQ(found->kind, c.kind);
                EXPECT_EQ(found->data, expectedRecord->data);
                EXPECT_EQ(found->dataBytes, expectedRecord->dataBytes);
            }
            // Asked again, it is read again, the same.
            EXPECT_EQ(reader.findRecord(c.kind, c.id).has_value(), found.has_value());
        });
    }
    // An id that no backend could store does not fail the session's lookup.
    storage->read([](StorageReader& reader) {
        // The length of 6 keeps the NUL and the x after it. Without it the id would be "task",
        // which exists.
        reader.expectRecord("Task", std::string("task\0x", 6));
        EXPECT_TRUE(reader.findSession("live"));
    });
}

// Runs every TEST_P above once per backend. The backend's name becomes part of the test's name, so
// it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::ValuesIn(StorageBackend::all()),
                         [](const auto& test) { return test.param->name(); });

// SQLite's own history: a store made by an older server is brought up to date.
TEST(SqliteStorageTest, AVersion1StoreKeepsItsSessionsAndFoldsItsEventsIntoHourlyCounts)
{
    std::random_device random;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quillora-storage-test-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "store.db";
    {
        // What version 2 changes, as version 1 left it.
        SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
        // The user_version of 1 is what marks the file as an old store. The block closes this
        // connection before the store opens the same file.
        db.exec("CREATE TABLE sessions (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
                " created_at INTEGER NOT NULL) WITHOUT ROWID;"
                "CREATE TABLE events (seq INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
                " at INTEGER NOT NULL);"
                "INSERT INTO sessions VALUES ('hash1', 'user1', 5000);"
                "INSERT INTO events (name, at) VALUES ('appOpened', 3600000),"
                " ('appOpened', 7199999), ('appOpened', 7200000);"
                "PRAGMA user_version = 1");
    }
    {
        // Opening the store brings the file up to date, so the reads below already see the new
        // tables.
        SqliteStorage storage(path);
        storage.read([](StorageReader& reader) {
            const auto session = reader.findSession("hash1");
            ASSERT_TRUE(session);
            EXPECT_EQ(session->userId, "user1");
            EXPECT_EQ(session->createdAt, 5000);
            // Version 1 kept no time of last use, so the session takes over its creation time.
            EXPECT_EQ(session->lastUsedAt, 5000);
            EXPECT_EQ(reader.countEvents("appOpened"), 3);
        });
    }
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
    std::vector<std::int64_t> counts;
    // Looks at the table itself, because countEvents would give 3 however the events were grouped.
    // Two of them fall in the first hour and one in the next, hence 2 and 1.
    db.query("SELECT count FROM event_counts ORDER BY hour", {},
             [&](const SqliteRow& row) { counts.push_back(row.integer(0)); });
    EXPECT_EQ(counts, (std::vector<std::int64_t>{2, 1}));
    std::filesystem::remove_all(folder);
}

} // namespace
