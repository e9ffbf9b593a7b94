#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads a server-sent event stream as its bytes arrive, in pieces of any size: lines end in
// LF, CRLF or a lone CR (a CRLF split between two pieces is still one line end); a line that
// starts with ':' is a comment; a blank line ends an event. Text is UTF-8, anything else in it
// becoming U+FFFD. A line or an event longer than the limit makes the stream unusable
// (failed()), so a server that never ends a line cannot fill the app's memory.
class EventStreamParser
{
public:
    class Event
    {
    public:
        QString type; // "message" when the event names none
        QString id;   // the id of this event, when it carried one
        bool hasId = false;
        QByteArray data; // the data lines, joined by LF
    };

    // Longer than any record the store accepts, with room for its JSON escapes.
    static constexpr qsizetype defaultLimit = 8 * 1024 * 1024;

    explicit EventStreamParser(qsizetype maxBytes = defaultLimit) : limit(maxBytes) {}

    // The events that these bytes completed, in order.
    QList<Event> feed(const QByteArray& bytes);
    bool failed() const { return broken; }
    // Forgets a partial line and event, as at a new connection.
    void reset();

private:
    void takeLine(const QByteArray& line, QList<Event>& ready);
    void takeField(const QByteArray& name, const QByteArray& value);

    qsizetype limit;
    QByteArray line;
    bool lastWasCr = false;
    bool broken = false;
    Event pending;
    bool hasData = false;
};
