/*
 * Checks the two steps from a connection's bytes to a change in the store: EventStreamParser cuts
 * server-sent event text into events, and StoreEvent::from accepts an event as a change or refuses
 * it. The parser keeps unfinished lines and events between calls, and feed() returns only the
 * events that its bytes completed, so the tests collect the results of successive calls on one
 * parser. The parser tests vary splits, line endings, sizes and bad bytes; the table of cases at
 * the end varies one event's type, id and data.
 */
#include "model/EventStreamParser.h"

#include "model/StoreEvent.h"

#include <gtest/gtest.h>

namespace {

using Event = EventStreamParser::Event;

// What a stream of the store looks like: a replayed change, a keep-alive, a record whose JSON
// spans two data lines, the ready mark, a deletion.
const QByteArray sample = QByteArrayLiteral(
    "id: 41\n"
    "event: created\n"
    "data: {\"kind\":\"Task\",\"id\":\"t1\",\"record\":{\"kind\":\"Task\",\"objectId\":\"t1\"}}\n"
    "\n"
    ": keep-alive\n"
    "\n"
    "id:42\n"
    "event: updated\n"
    "data: {\"kind\":\"Task\",\"id\":\"t1\",\n"
    "data: "
    "\"record\":{\"kind\":\"Task\",\"objectId\":\"t1\",\"data\":{\"name\":\"R\xc3\xa9sum\xc3\xa9\"}"
    "}}\n"
    "\n"
    "event: ready\n"
    "data: {\"head\":42}\n"
    "\n"
    "id: 43\n"
    "event: deleted\n"
    "data: {\"kind\":\"Task\",\"id\":\"t1\"}\n"
    "\n");

// Expects four events from five blocks, as the keep-alive comment makes none. `how` names the
// split or line ending in the failure message, without which a failure inside the loops could not
// be placed.
void expectSampleEvents(const QList<Event>& events, const std::string& how)
{
    // Leaves this helper before the indexing below if the count is wrong; the calling test goes
    // on.
    ASSERT_EQ(events.size(), 4) << how;
    EXPECT_EQ(events[0].type, "created") << how;
    EXPECT_EQ(events[0].id, "41") << how;
    EXPECT_EQ(events[1].type, "updated") << how;
    // The sample writes this id as "id:42" and the first as "id: 41": one space after the colon is
    // optional and not part of the value.
    EXPECT_EQ(events[1].id, "42") << how;
    // The two data lines are joined by a newline, which stands after the first comma, and the
    // two-byte letters arrive whole even when a split falls inside one.
    EXPECT_EQ(events[1].data,
              QByteArray("{\"kind\":\"Task\",\"id\":\"t1\",\n\"record\":{\"kind\":\"Task\","
                         "\"objectId\":\"t1\",\"data\":{\"name\":\"R\xc3\xa9sum\xc3\xa9\"}}}"))
        << how;
    EXPECT_EQ(events[2].type, "ready") << how;
    // The ready block has no id line, and the 42 of the event before it must not carry over.
    EXPECT_FALSE(events[2].hasId) << how;
    EXPECT_EQ(events[2].data, "{\"head\":42}") << how;
    EXPECT_EQ(events[3].type, "deleted") << how;
    EXPECT_EQ(events[3].id, "43") << how;
}

// With `at` at 0 or at the stream's size one half is empty, so feeding nothing must be harmless
// too.
QList<Event> feedInTwo(const QByteArray& stream, qsizetype at)
{
    EventStreamParser parser;
    QList<Event> events = parser.feed(stream.left(at));
    events += parser.feed(stream.mid(at));
    EXPECT_FALSE(parser.failed());
    return events;
}

TEST(EventStreamParserTest, TheSameEventsWhereverTheBytesAreSplitAndWhateverEndsTheLines)
{
    QByteArray crlf = sample;
    crlf.replace("\n", "\r\n");
    QByteArray cr = sample;
    cr.replace("\n", "\r");
    for (const auto& [name, stream] : {std::pair{"LF", sample}, {"CRLF", crlf}, {"CR", cr}}) {
        // Among these splits is the one between \r and \n, where the late \n must not count as
        // another, blank line. In the CR stream nothing follows the last \r, so the final event
        // must be told without waiting for a possible \n.
        for (qsizetype at = 0; at <= stream.size(); ++at) {
            expectSampleEvents(feedInTwo(stream, at),
                               std::string(name) + " split at " + std::to_string(at));
        }
    }
    // One byte at a time, the way a slow connection may hand them over.
    EventStreamParser parser;
    QList<Event> events;
    // Uses the CRLF stream because here each \r arrives in a call of its own, before its \n.
    for (const char byte : crlf) {
        events += parser.feed(QByteArray(1, byte));
    }
    expectSampleEvents(events, "byte by byte");
}

TEST(EventStreamParserTest, AnEventIsToldOnlyAtItsBlankLineAndOnlyWithData)
{
    EventStreamParser parser;
    EXPECT_TRUE(parser.feed("id: 7\nevent: updated\ndata: {}").isEmpty()) << "line not ended";
    EXPECT_TRUE(parser.feed("\n").isEmpty()) << "event not ended";
    // The first \n only ended the data line; this second one makes the blank line that completes
    // the event.
    ASSERT_EQ(parser.feed("\n").size(), 1);
    EXPECT_TRUE(parser.feed("id: 8\nevent: updated\n\n").isEmpty()) << "no data, no event";
    const QList<Event> next = parser.feed("data\n\n");
    ASSERT_EQ(next.size(), 1) << "a field without a colon has an empty value";
    // The type falls back to the default, so the "updated" of the dropped event is forgotten along
    // with its id.
    EXPECT_EQ(next[0].type, "message");
    EXPECT_FALSE(next[0].hasId) << "the id of the event without data went with it";
    EXPECT_EQ(next[0].data, "");
}

// The loops stop at 100 rounds, about 50 KB against a limit of 1024, so a parser without a limit
// fails the test instead of running on. The exact byte at which it gives up is left open.
TEST(EventStreamParserTest, AServerThatNeverEndsALineOrAnEventCannotFillTheMemory)
{
    EventStreamParser lines(1024);
    const QByteArray chunk(512, 'x');
    lines.feed("data: ");
    for (int i = 0; i < 100 && !lines.failed(); ++i) {
        lines.feed(chunk);
    }
    EXPECT_TRUE(lines.failed());
    // The bytes hold a complete, valid event, so an empty result can only come from the failure
    // being remembered.
    EXPECT_TRUE(lines.feed("\n\nid: 1\nevent: updated\ndata: {}\n\n").isEmpty())
        << "nothing is read from a stream once it failed";

    EventStreamParser events(1024);
    for (int i = 0; i < 100 && !events.failed(); ++i) {
        // Each line is about half the limit and properly ended, so a check on line length alone
        // would let them through; the data gathered for the event has to count.
        events.feed("data: " + chunk + "\n");
    }
    EXPECT_TRUE(events.failed()) << "many short data lines of one event";

    lines.reset();
    EXPECT_FALSE(lines.failed());
    // Also shows that reset() drops the unfinished line: left in place, its x's would run into
    // this "data:" and no event would come out.
    EXPECT_EQ(lines.feed("data: {}\n\n").size(), 1) << "a new connection reads afresh";
}

TEST(EventStreamParserTest, InvalidUtf8AndNulNeitherBreakTheStreamNorForgeAnId)
{
    EventStreamParser parser;
    using namespace std::string_literals;
    // The `s` suffix keeps the length, so the bytes after the first NUL are not lost. The literal
    // is broken after \xfe because the "a" that follows would be read as another hex digit.
    const QList<Event> events =
        parser.feed(QByteArray::fromStdString("id: 5\0"
                                              "9\nevent: upd\xff\xfe"
                                              "ated\ndata: {\"x\":\"\0\"}\n\n"
                                              "id: 6\nevent: ready\ndata: {}\n\n"s));
    ASSERT_EQ(events.size(), 2);
    EXPECT_FALSE(events[0].hasId) << "an id holding NUL is ignored";
    // Each of the two invalid bytes becomes one replacement character, and the text around them
    // stays.
    EXPECT_EQ(events[0].type, QString::fromUtf8("upd\xef\xbf\xbd\xef\xbf\xbd"
                                                "ated"));
    EXPECT_EQ(events[0].data.size(), 9) << "the data's bytes as sent, NUL included";
    EXPECT_FALSE(StoreEvent::from(events[0])) << "neither its type nor its id are a change's";
    // The event after the damaged one is read normally, id included.
    EXPECT_EQ(events[1].id, "6");
}

struct ChangeCase
{
    const char* name;
    QString type;
    QString id;
    QByteArray data;
    bool isChange;
};

class StoreEventTest : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P(StoreEventTest, OnlyAWellFormedChangeIsTold)
{
    const ChangeCase& c = GetParam();
    Event event;
    event.type = c.type;
    event.id = c.id;
    // An empty id in a case stands for an event without an id line.
    event.hasId = !c.id.isEmpty();
    event.data = c.data;
    const std::optional<StoreEvent> change = StoreEvent::from(event);
    // Stops before the fields are read when the outcome is not the expected one.
    ASSERT_EQ(change.has_value(), c.isChange);
    if (change) {
        // Kind and object are constants because each accepted case is about Task t1; a new
        // accepted case must keep to that or bring its own expected values.
        EXPECT_EQ(change->kind, "Task");
        EXPECT_EQ(change->objectId, "t1");
        EXPECT_EQ(change->sequence, c.id.toLongLong());
        // Only a deletion comes without a record; a created or updated object must have one.
        EXPECT_EQ(change->record.isEmpty(), change->operation == StoreEvent::Operation::Deleted);
    }
}

// Shared by accepted and refused cases: where it is refused, as with the ids "4a" and "-1" or the
// type "message", the data is known to be good and the id or type must be the cause.
const QByteArray taskData =
    R"({"kind":"Task","id":"t1","record":{"kind":"Task","objectId":"t1","data":{}}})";

// Most refusals differ from an accepted case in one point, so that a failure names its rule.
// "RecordOfAnother", for one, is well formed, but its record says t2 where the event says t1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreEventTest,
    ::testing::Values(
        ChangeCase{"Created", "created", "3", taskData, true},
        ChangeCase{"Updated", "updated", "12", taskData, true},
        ChangeCase{
            "InAReadsEnvelope", "updated", "12",
            R"({"kind":"Task","id":"t1","record":{"record":{"kind":"Task","objectId":"t1"}}})",
            true},
        ChangeCase{"DeletedWithoutRecord", "deleted", "4", R"({"kind":"Task","id":"t1"})", true},
        ChangeCase{"WithoutId", "created", "", taskData, false},
        ChangeCase{"IdNotANumber", "created", "4a", taskData, false},
        ChangeCase{"IdNotPositive", "created", "-1", taskData, false},
        ChangeCase{"OtherType", "message", "3", taskData, false},
        ChangeCase{"DataNotJson", "created", "3", "{\"kind\":", false},
        ChangeCase{"DataAnArray", "created", "3", "[1]", false},
        ChangeCase{"WithoutKind", "deleted", "3", R"({"id":"t1"})", false},
        ChangeCase{"RecordOfAnother", "updated", "3",
                   R"({"kind":"Task","id":"t1","record":{"kind":"Task","objectId":"t2"}})", false},
        ChangeCase{"UpdateWithoutRecord", "updated", "3", R"({"kind":"Task","id":"t1"})", false}),
    [](const ::testing::TestParamInfo<ChangeCase>& c) { return std::string(c.param.name); });

} // namespace
