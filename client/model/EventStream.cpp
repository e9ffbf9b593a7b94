/*
 * Keeps one streaming reply open and turns its bytes into signals. Bytes pass from readArrived()
 * through the parser to take(), which moves lastId forward and emits. When a reply finishes,
 * ended() picks the next step: give up on a refused session, reopen at once, or wait on
 * retryTimer, which leads back to open(). Subscribers may call stop() from inside a signal, so
 * state is settled before emitting and reply is checked again afterwards.
 */
#include "model/EventStream.h"

#include "model/HttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>

namespace {

using std::chrono::milliseconds;

// The prefix test lets a parameter such as "; charset=utf-8" follow the type.
bool isEventStream(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
           reply->header(QNetworkRequest::ContentTypeHeader)
               .toString()
               .startsWith(QStringLiteral("text/event-stream"));
}

// Somewhere between three quarters and five quarters of the pause.
milliseconds spread(milliseconds pause)
{
    // The factor runs from 0.75 to just under 1.25, so 500 ms becomes 375 to 624 ms, and the
    // longest pause can stretch to nearly 18.75 s.
    const double factor = 0.75 + 0.5 * QRandomGenerator::global()->generateDouble();
    return milliseconds(static_cast<qint64>(double(pause.count()) * factor));
}

} // namespace

EventStream::EventStream(HttpClient& client, QObject* parent)
    : QObject(parent), http(client), retryTimer(new QTimer(this))
{
    retryTimer->setSingleShot(true);
    connect(retryTimer, &QTimer::timeout, this, &EventStream::open);
}

EventStream::~EventStream()
{
    dropReply();
}

void EventStream::start()
{
    stop();
    setStatus(Status::Connecting);
    open();
}

void EventStream::stop()
{
    retryTimer->stop();
    dropReply();
    lastId = 0;
    failures = 0;
    wasOffline = false;
    setStatus(Status::Stopped);
}

milliseconds EventStream::pauseAfter(int failures)
{
    if (failures <= 0) {
        return milliseconds(0);
    }
    // The cap keeps the shift small however long the failures go on. One failure gives 500 ms,
    // five give 8 s, and six would give 16 s but are held to 15 s.
    const int doublings = std::min(failures - 1, 10);
    return std::min(milliseconds(500) * (1 << doublings), longestPause);
}

void EventStream::open()
{
    dropReply();
    // Half a line left by the previous connection must not be joined to the first bytes of this
    // one.
    parser.reset();
    openedHere = false;
    token = http.token();
    QList<QPair<QByteArray, QByteArray>> headers{{"Accept", "text/event-stream"}};
    if (lastId > 0) {
        headers.append({"Last-Event-ID", QByteArray::number(lastId)});
    }
    reply = http.openStream(QStringLiteral("/v1/events"), headers, idleLimit);
    if (!reply) {
        return; // the address is refused for every call, and says so on each
    }
    connect(reply, &QNetworkReply::readyRead, this, &EventStream::readArrived);
    connect(reply, &QNetworkReply::finished, this, &EventStream::ended);
}

void EventStream::readArrived()
{
    if (!reply || !isEventStream(reply)) {
        return; // an error's body, read when the reply ends
    }
    const QList<EventStreamParser::Event> events = parser.feed(reply->readAll());
    for (const EventStreamParser::Event& event : events) {
        take(event);
        if (!reply) {
            return; // stopped by a subscriber
        }
    }
    if (parser.failed()) {
        qWarning("The store's event stream sent a line longer than %lld bytes; opening it again",
                 static_cast<long long>(EventStreamParser::defaultLimit));
        // Aborting finishes the reply, so ended() runs; the failed parser makes it wait there
        // instead of reopening at once.
        reply->abort();
    }
}

void EventStream::take(const EventStreamParser::Event& event)
{
    if (event.type == QStringLiteral("ready")) {
        const qint64 head =
            QJsonDocument::fromJson(event.data).object().value(QStringLiteral("head")).toInteger();
        // When resuming, head may be ahead of events still to be replayed: with lastId 40 and head
        // 45, taking 45 would make 41 to 45 look already told.
        if (lastId == 0 && head > 0) {
            lastId = head; // a later opening resumes from here
        }
        openedHere = true;
        failures = 0;
        setStatus(Status::Online);
        if (wasOffline) {
            wasOffline = false;
            emit reloadNeeded();
        }
        return;
    }
    if (event.type == QStringLiteral("resync")) {
        bool numbered = false;
        const qint64 head = event.id.toLongLong(&numbered);
        if (numbered && head > 0) {
            lastId = head;
        }
        emit reloadNeeded();
        return;
    }
    const std::optional<StoreEvent> change = StoreEvent::from(event);
    if (!change) {
        qWarning("The store's event stream sent an event that is not a change: %s",
                 qUtf8Printable(event.type.left(40)));
        return;
    }
    if (change->sequence <= lastId) {
        return; // told already
    }
    // Set before the signal, so that a subscriber's stop() leaves it at 0.
    lastId = change->sequence;
    emit eventArrived(*change);
}

void EventStream::ended()
{
    if (!reply) {
        return;
    }
    const HttpClient::Reply answer = HttpClient::readReply(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool wasOpen = openedHere && !parser.failed();
    dropReply();
    if (answer.error.code() == QStringLiteral("invalid_session")) {
        // A copy, because a subscriber that starts the stream again overwrites token while the
        // signal is still being delivered.
        const QString refused = token;
        stop();
        emit sessionRefused(refused);
        return;
    }
    if (wasOpen) {
        // Cut off after it was open (a restart, a full buffer, a proxy): open it again now.
        setStatus(Status::Connecting);
        retryTimer->start(0);
        return;
    }
    ++failures;
    // No answer at all is a store out of reach; any answer is a store that is there but does
    // not stream now (too busy) or at all (an older one), asked again after a longer pause.
    const bool unreachable = status == 0;
    // wasOffline outlasts later answered failures, until the stream is ready again and the reload
    // is asked for.
    if (unreachable) {
        wasOffline = true;
        setStatus(Status::Offline);
    } else {
        setStatus(Status::Connecting);
    }
    retryTimer->start(spread(unreachable ? pauseAfter(failures) : longestPause));
}

void EventStream::setStatus(Status status)
{
    if (status == current) {
        return;
    }
    current = status;
    emit statusChanged(status);
}

void EventStream::dropReply()
{
    if (!reply) {
        return;
    }
    // Cleared and disconnected first, since abort() emits finished and ended() would otherwise
    // schedule a retry. Deletion is deferred because this can run inside one of the reply's own
    // signals.
    QNetworkReply* leaving = reply;
    reply = nullptr;
    leaving->disconnect(this);
    leaving->abort();
    leaving->deleteLater();
}
