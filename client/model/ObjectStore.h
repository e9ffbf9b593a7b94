#pragma once

#include "model/EventStream.h"
#include "model/Query.h"
#include "model/Record.h"
#include "model/Relation.h"
#include "model/StoreError.h"
#include "model/StoredFile.h"
#include "model/TransportSecurity.h"
#include "model/WriteBatch.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>

class StoreState;

// The app's client of quillora-server. Every operation is issued on the main thread and its
// completion runs there exactly once, always after the call has returned. findFirstNow and
// loadIfNeeded block in a local event loop that takes no user input, up to the time-out,
// which then becomes a "timeout" error.
class ObjectStore : public QObject
{
    Q_OBJECT
public:
    static ObjectStore& shared();

    // Starts afresh: drops the cache, the calls under way (their completions never run) and
    // the session, then restores the session kept in dataFolder if the server still accepts
    // it (this waits briefly for the server).
    void configure(const QUrl& serverUrl, const QString& applicationId, const QString& clientKey,
                   const QString& dataFolder);
    // Keeps downloaded file bytes in memory. Records always have one in-memory instance each
    // (the screens compare records by identity), with or without it.
    void enableLocalCaching();
    bool isLocalCachingEnabled() const;
    void recordAppOpened(const QVariantMap& launchOptions = {});
    // How long any call may go without an answer before it ends in a "timeout" error
    // (10 s unless set; the app takes it from its launch settings).
    void setTimeout(std::chrono::milliseconds limit);
    // Which store addresses may carry secrets and which certificates are trusted besides
    // the system's; applies from the next configure. By default only HTTPS and loopback.
    void setTransportSecurity(const TransportSecurity& policy);

    void findAll(const Query& query, std::function<void(QList<Record>, StoreError)> done);
    void findFirst(const Query& query, std::function<void(Record, StoreError)> done);
    Record findFirstNow(const Query& query, StoreError* error = nullptr);
    void countAll(const Query& query, std::function<void(int, StoreError)> done);
    void saveRecord(const Record& record, std::function<void(bool, StoreError)> done = {});
    void deleteRecord(const Record& record, std::function<void(bool, StoreError)> done = {});
    // Stores the batch's writes together or not at all. When the store refuses them as stale
    // (error "conflict": a check found another count, or an increment went below its minimum)
    // the batch's records are reloaded before done runs, so they show what the store holds.
    void saveAll(const WriteBatch& batch, std::function<void(bool, StoreError)> done = {});
    bool loadIfNeeded(const Record& record, StoreError* error = nullptr);
    void loadIfNeededAsync(const Record& record, std::function<void(Record, StoreError)> done);
    void reloadRecord(const Record& record, std::function<void(Record, StoreError)> done);
    void signUpUser(const QString& username, const QString& password, const QVariantMap& keys,
                    std::function<void(bool, StoreError)> done);
    void logInUser(const QString& username, const QString& password,
                   std::function<void(Record, StoreError)> done);
    void logOutUser();
    Record sessionUser() const;
    void saveFile(const StoredFile& file, std::function<void(bool, StoreError)> done);
    void loadFileData(const StoredFile& file, std::function<void(QByteArray, StoreError)> done);

    // The instance of the record a change tells of (bare for a deletion).
    Record recordOf(const StoreEvent& event);
    // Whether the record was created by a save of this app, rather than on another phone.
    static bool wasCreatedHere(const Record& record);
    // Writes this app has sent that the store has not answered yet.
    int writesInFlight() const;
    // Whether the session's event stream is open (the store's changes reach the app as they
    // are made), or the store does not answer it.
    EventStream::Status streamStatus() const;

signals:
    // The session user's session was refused by the server as ended: the session is
    // over here too (no user, no kept token), and the app should ask for a log-in.
    void sessionEnded();
    // A change the store made, told while a session is signed in; the record's instance, if
    // the app holds one, already shows it.
    void recordChanged(const StoreEvent& event);
    // Changes may have been missed (the stream could not resume, or it is back after the
    // store did not answer): whatever is shown should be loaded again.
    void reloadNeeded();
    void streamStatusChanged(EventStream::Status status);

public:
    // HTTP calls sent since the last configure (tests use it to prove a cache hit); the event
    // stream is not one.
    int requestCount() const;
    // Drops all client state without configuring anew (tests, and before a server stops).
    void resetForTesting();

private:
    ObjectStore();
    ~ObjectStore() override;

    static void dropStateAtExit();
    void restoreSession();
    void endRefusedSession(const QString& token);
    void listenToEvents();
    void runQuery(const Query& query, bool count,
                  std::function<void(const QJsonObject&, const StoreError&)> done);
    // Reads page after page of a query's matches until there are no more or `wanted`
    // (-1: all) have come, then hands over the records and included records of them all.
    struct Pages
    {
        QJsonArray records;
        QJsonArray included;
    };
    void readPages(QJsonObject body, int wanted, std::shared_ptr<Pages> pages,
                   std::function<void(const Pages&, const StoreError&)> done);
    // The user of a sign-up or log-in answer, now the session user; error is set when the
    // answer does not start a session.
    Record startSession(const QJsonObject& answer, StoreError* error);
    // Reloads each stored record, then runs then.
    void reloadAll(const QList<Record>& records, std::function<void()> then);
    // Runs a completion later, on the main thread; dropped if the store is configured anew.
    void deliver(std::function<void()> fn);

    std::unique_ptr<StoreState> state;
    std::chrono::milliseconds timeout{10000};
    TransportSecurity security;
    bool localCaching = false;
    bool shutDownRegistered = false;
};
