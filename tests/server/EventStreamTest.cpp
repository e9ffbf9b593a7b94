#include "EventStreamClient.h"
#include "ServerFixture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using Event = EventStreamClient::Event;
using namespace std::chrono_literals;

// The stream's mechanics over records that every caller may read (the rules' part has its
// own tests).
class EventStreamTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        ann = signUp("ann@example.org");
    }

    EventStreamClient subscribe(const EventStreamClient::Options& options = {})
    {
        return EventStreamClient(server->port(), ann.token, options);
    }

    std::string update(const std::string& kind, const std::string& id, const json& set)
    {
        const auto answer =
            call("PATCH", "/v1/records/" + kind + "/" + id, {{"set", set}}, ann.token);
        EXPECT_EQ(answer.status, 200u) << answer.body;
        return id;
    }

    void remove(const std::string& kind, const std::string& id)
    {
        EXPECT_EQ(call("DELETE", "/v1/records/" + kind + "/" + id, nullptr, ann.token).status,
                  200u);
    }

    // The operation, kind and id of each event, and its ids in order.
    static std::vector<std::string> changesOf(const std::vector<Event>& events)
    {
        std::vector<std::string> changes;
        for (const Event& event : events) {
            if (event.name != "ready") {
                changes.push_back(event.name + " " + event.data.value("kind", "") + " " +
                                  event.data.value("id", ""));
            }
        }
        return changes;
    }

    // Whether `holds` comes true within a time limit that a busy machine meets.
    template <class Condition> static bool eventually(Condition holds)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!holds() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return holds();
    }

    static EventStreamClient::Options after(const std::string& lastEventId)
    {
        EventStreamClient::Options options;
        options.lastEventId = lastEventId;
        return options;
    }

    Account ann;
};

TEST_F(EventStreamTest, ChangesComeInOrderAsReadsShowThemAndAResumedStreamMissesNothing)
{
    auto stream = subscribe();
    EXPECT_NE(stream.header().find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(stream.header().find("X-Accel-Buffering: no"), std::string::npos);
    ASSERT_EQ(stream.untilReady().size(), 1u);

    const std::string note = create(ann, "Note", {{"text", "one"}});
    const auto created = stream.until("Note", note);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].name, "created");
    // The record as a read gives it.
    EXPECT_EQ(created[0].data["record"],
              call("GET", "/v1/records/Note/" + note, nullptr, ann.token).json()["record"]);
    const std::int64_t seen = *created[0].id;

    // Written while nobody listens, and across a restart.
    update("Note", note, {{"text", "two"}});
    restartServer();
    const std::string other = create(ann, "Note", {{"text", "three"}});
    remove("Note", note);

    auto resumed = subscribe(after(std::to_string(seen)));
    const auto replay = resumed.untilReady();
    EXPECT_EQ(changesOf(replay),
              (std::vector<std::string>{"updated Note " + note, "created Note " + other,
                                        "deleted Note " + note}));
    for (std::size_t i = 0; i + 1 < replay.size(); ++i) {
        EXPECT_GT(*replay[i].id, i == 0 ? seen : *replay[i - 1].id);
    }
    EXPECT_EQ(replay[0].data["record"]["data"]["text"], "two");
    EXPECT_FALSE(replay[2].data.contains("record")); // a deletion names the record only
    EXPECT_EQ(replay.back().data["head"], *replay[2].id);

    // Then live, once: nothing of the replay comes again.
    update("Note", other, {{"text", "four"}});
    EXPECT_EQ(changesOf(resumed.until("Note", other)),
              (std::vector<std::string>{"updated Note " + other}));
}

TEST_F(EventStreamTest, ResumingFromWhatTheLogNoLongerHoldsAsksForAResync)
{
    for (int i = 0; i < 5; ++i) {
        create(ann, "Note", {{"n", i}});
    }
    // The log keeps the newest two; it is trimmed as the server starts.
    config().changeLogMaxChanges = 2;
    restartServer();
    ASSERT_TRUE(eventually([&] { return server->changeLogSize() == 2; }));
    const std::int64_t head = 6; // ann's account, then five notes

    const struct
    {
        std::string lastEventId;
        std::vector<std::string> expected;
    } cases[] = {
        {"1", {"resync"}},             // trimmed
        {"3", {"resync"}},             // trimmed: 4 is gone, what follows 3 cannot be told
        {"4", {"created", "created"}}, // everything after it is kept
        {"5", {"created"}},
        {"6", {}},           // up to date
        {"999", {"resync"}}, // a log of another store
    };
    for (const auto& c : cases) {
        auto stream = subscribe(after(c.lastEventId));
        const auto events = stream.untilReady();
        std::vector<std::string> names;
        for (const Event& event : events) {
            if (event.name != "ready") {
                names.push_back(event.name);
            }
        }
        EXPECT_EQ(names, c.expected) << "Last-Event-ID " << c.lastEventId;
        if (names == std::vector<std::string>{"resync"}) {
            EXPECT_EQ(*events[0].id, head);
        }
        EXPECT_EQ(events.back().data["head"], head) << "Last-Event-ID " << c.lastEventId;
    }
    // The query parameter serves clients that cannot set the header.
    EventStreamClient::Options byQueryOnly;
    byQueryOnly.query = "?lastEventId=1";
    auto byQuery = subscribe(byQueryOnly);
    EXPECT_EQ(byQuery.untilReady().front().name, "resync");
}

TEST_F(EventStreamTest, TheLogIsTrimmedByAgeAsWell)
{
    create(ann, "Note", {{"n", 1}});
    create(ann, "Note", {{"n", 2}});
    std::this_thread::sleep_for(1500ms);
    config().changeLogMaxAge = 1s;
    restartServer();
    ASSERT_TRUE(eventually([&] { return server->changeLogSize() == 0; }));
    // Ann's account was the first change: what followed it is gone.
    auto stream = subscribe(after("1"));
    const auto events = stream.untilReady();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "resync");
    EXPECT_EQ(*events[0].id, 3);
}

TEST_F(EventStreamTest, AStreamNeedsASessionAndAnEventIdItCanRead)
{
    EventStreamClient anonymous(server->port(), "");
    EXPECT_EQ(anonymous.status(), 401u);
    EXPECT_EQ(anonymous.errorBody()["code"], "invalid_session");
    for (const std::string id : {"abc", "-1", "", "1.5", "99999999999999999999999"}) {
        auto stream = subscribe(after(id));
        EXPECT_EQ(stream.status(), 400u) << "Last-Event-ID \"" << id << "\"";
    }
}

TEST_F(EventStreamTest, AStreamEndsWithItsSession)
{
    auto stream = subscribe();
    stream.untilReady();
    ASSERT_EQ(call("POST", "/v1/logout", nullptr, ann.token).status, 200u);
    EXPECT_TRUE(stream.endsWithin(20s));
}

TEST_F(EventStreamTest, SubscribersCountAgainstTheConnectionCap)
{
    config().maxConnections = 3;
    restartServer(); // the fixture's client holds one of the three
    ASSERT_EQ(call("GET", "/health").status, 200u);
    auto first = std::make_unique<EventStreamClient>(server->port(), ann.token);
    auto second = subscribe();
    first->untilReady();
    second.untilReady();
    EXPECT_EQ(EventStreamClient(server->port(), ann.token).status(), 503u);

    first.reset();
    ASSERT_TRUE(eventually([&] { return server->eventSubscribers() == 1; }));
    unsigned status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) { // the socket closes a moment later
        std::this_thread::sleep_for(20ms);
        status = EventStreamClient(server->port(), ann.token).status();
    }
    EXPECT_EQ(status, 200u);
}

TEST_F(EventStreamTest, AnIdleStreamHearsAKeepAliveComment)
{
    config().eventKeepAlive = 1s;
    restartServer();
    auto stream = subscribe();
    stream.untilReady();
    EXPECT_FALSE(stream.next(4s)); // comments are not events
    EXPECT_GE(stream.comments(), 1);
}

TEST_F(EventStreamTest, ASubscriberThatDoesNotReadIsCutOffWhileOthersGoOn)
{
    config().eventBufferBytes = 64 * 1024;
    config().maxBodyBytes = 1024 * 1024;
    restartServer();
    auto reading = subscribe();
    EventStreamClient::Options smallBuffer;
    smallBuffer.receiveBufferBytes = 4096;
    auto stalled = subscribe(smallBuffer);
    reading.untilReady();
    ASSERT_TRUE(eventually([&] { return server->eventSubscribers() == 2; }));

    json writes = json::array();
    for (int i = 0; i < 20; ++i) {
        writes.push_back({{"create", "Note"}, {"data", {{"text", std::string(8 * 1024, 'x')}}}});
    }
    // Until the server gives up on the one that does not read: each batch is 160 KiB of events.
    for (int batch = 0; batch < 200 && server->eventSubscribers() == 2; ++batch) {
        const auto answer = call("POST", "/v1/batch", {{"writes", writes}}, ann.token);
        ASSERT_EQ(answer.status, 200u);
        const std::string last = answer.json()["results"].back()["record"]["objectId"];
        ASSERT_FALSE(reading.until("Note", last).empty());
    }
    EXPECT_TRUE(stalled.endsWithin(15s));
    EXPECT_TRUE(eventually([&] { return server->eventSubscribers() == 1; }));
    const std::string after = create(ann, "Note", {{"text", "still here"}});
    EXPECT_EQ(reading.until("Note", after).size(), 1u);
}

} // namespace
