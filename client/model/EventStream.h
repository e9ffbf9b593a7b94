#pragma once

#include "model/EventStreamParser.h"
#include "model/StoreEvent.h"

#include <QObject>
#include <QPointer>
#include <chrono>

class HttpClient;
class QNetworkReply;
class QTimer;

// The session's stream of the store's changes (GET /v1/events), read on the main thread as
// its bytes arrive. It is online once the store says the stream is ready; a stream that ends
// is opened again at once, and one that cannot be opened again after a pause that grows with
// each failure, always resuming after the last event it was given (Last-Event-ID), so that
// nothing is missed while it was away. When the store could not replay what was missed
// (resync), or the stream comes back after it was offline, everything shown must be reloaded.
class EventStream : public QObject
{
    Q_OBJECT
public:
    enum class Status
    {
        Stopped,
        Connecting, // not open yet, or the store has no stream; nothing to tell a person
        Online,
        Offline // the store does not answer
    };

    // A stream that sends nothing for this long (the store's keep-alive comes every 20 s)
    // is taken for lost and opened again.
    static constexpr std::chrono::milliseconds idleLimit{45000};

    EventStream(HttpClient& http, QObject* parent);
    ~EventStream() override;

    // Opens the stream in the client's current session.
    void start();
    void stop();
    Status status() const { return current; }
    qint64 lastEventId() const { return lastId; }

    // The pause before attempt `failures` + 1 after that many failed in a row: half a second,
    // doubling up to the longest; the caller spreads it so that a school's phones do not all
    // come back in the same instant.
    static std::chrono::milliseconds pauseAfter(int failures);
    static constexpr std::chrono::milliseconds longestPause{15000};

signals:
    void eventArrived(const StoreEvent& event);
    // What the screens show may have missed changes: reload it.
    void reloadNeeded();
    void statusChanged(EventStream::Status status);
    // The store refused the session the stream was opened in.
    void sessionRefused(const QString& token);

private:
    void open();
    void readArrived();
    void take(const EventStreamParser::Event& event);
    void ended();
    void retryLater(bool offline);
    void setStatus(Status status);
    void dropReply();

    HttpClient& http;
    QPointer<QNetworkReply> reply;
    QTimer* retryTimer;
    EventStreamParser parser;
    QString token; // of the session the stream is open in
    qint64 lastId = 0;
    int failures = 0;
    bool openedHere = false; // the store said this connection's stream is ready
    bool wasOffline = false;
    Status current = Status::Stopped;
};
