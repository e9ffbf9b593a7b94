#pragma once

#include "model/EventStream.h"
#include "model/HttpClient.h"
#include "model/PendingWrites.h"
#include "model/Record.h"
#include "model/RecordCache.h"
#include "model/RecordSaver.h"
#include "model/SessionFile.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

// Everything one configuration of the store holds: the wire, the identity map, the saves under
// way, the session and its event stream. Replacing it starts the client afresh; completions are
// posted with it as their context, so those of a replaced state never run.
class StoreState : public QObject
{
    Q_OBJECT
public:
    StoreState(const QUrl& serverUrl, const QString& applicationId, const QString& clientKey,
               const QString& dataFolder);
    ~StoreState() override;

    // Runs fn later on this thread, unless the state is shut down first.
    void post(std::function<void()> fn);
    // Drops the calls under way and every completion not run yet.
    void shutDown();

    void startSession(const Record& user, const QString& token);
    // The kept session, confirmed by the store.
    void resumeSession(const Record& user);
    void endSession();

    HttpClient* http;
    EventStream* events; // open while there is a session user
    RecordCache cache;
    RecordSaver saver;
    SessionFile sessionFile;
    Record sessionUser;
    PendingWrites pendingSignUps;
    bool active = true;
};
