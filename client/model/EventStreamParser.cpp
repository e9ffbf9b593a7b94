#include "model/EventStreamParser.h"

QList<EventStreamParser::Event> EventStreamParser::feed(const QByteArray& bytes)
{
    QList<Event> ready;
    for (const char byte : bytes) {
        if (broken) {
            break;
        }
        if (byte == '\n' && lastWasCr) {
            lastWasCr = false; // the second half of a CRLF
            continue;
        }
        lastWasCr = byte == '\r';
        if (byte == '\n' || byte == '\r') {
            takeLine(line, ready);
            line.clear();
            continue;
        }
        if (line.size() >= limit) {
            broken = true;
            break;
        }
        line.append(byte);
    }
    return ready;
}

void EventStreamParser::reset()
{
    line.clear();
    lastWasCr = false;
    broken = false;
    pending = Event();
    hasData = false;
}

void EventStreamParser::takeLine(const QByteArray& text, QList<Event>& ready)
{
    if (text.isEmpty()) {
        // An event without data is none (the id it carried still counts in a browser; here
        // every event that matters has data).
        if (hasData) {
            if (pending.type.isEmpty()) {
                pending.type = QStringLiteral("message");
            }
            ready.append(pending);
        }
        pending = Event();
        hasData = false;
        return;
    }
    if (text.startsWith(':')) {
        return; // a comment: the keep-alive
    }
    const qsizetype colon = text.indexOf(':');
    if (colon < 0) {
        takeField(text, {});
        return;
    }
    QByteArray value = text.mid(colon + 1);
    if (value.startsWith(' ')) {
        value.remove(0, 1);
    }
    takeField(text.left(colon), value);
}

void EventStreamParser::takeField(const QByteArray& name, const QByteArray& value)
{
    if (name == "event") {
        pending.type = QString::fromUtf8(value);
    } else if (name == "data") {
        if (hasData) {
            pending.data.append('\n');
        }
        pending.data.append(value);
        hasData = true;
        if (pending.data.size() > limit) {
            broken = true;
        }
    } else if (name == "id" && !value.contains('\0')) {
        pending.id = QString::fromUtf8(value);
        pending.hasId = true;
    }
    // Any other field ("retry" included) is not one this app acts on.
}
