/*
 * Ties the connection, event stream, saves and kept token to one lifetime. Starting a session sets
 * the user and token before the stream opens, and ending one stops the stream first. After
 * shutDown() both pointers are null, so the session methods must not be called any more.
 */
#include "model/StoreState.h"

#include <QMetaObject>

StoreState::StoreState(const QUrl& serverUrl, const QString& applicationId,
                       const QString& clientKey, const QString& dataFolder)
    : http(new HttpClient(serverUrl, applicationId, clientKey, this)),
      events(new EventStream(*http, this)), saver(*http, cache), sessionFile(dataFolder)
{}

StoreState::~StoreState()
{
    // The wire goes first, so no answer can reach the saver while it is taken apart.
    delete events;
    events = nullptr;
    delete http;
    http = nullptr;
}

void StoreState::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            // Tested when the queued call runs, so one posted before shutDown() is dropped too.
            if (active && fn) {
                fn();
            }
        },
        Qt::QueuedConnection);
}

void StoreState::shutDown()
{
    active = false;
    saver.abandon();
    delete events;
    // Nulled so that the destructor's own delete does nothing.
    events = nullptr;
    delete http;
    http = nullptr;
}

void StoreState::startSession(const Record& user, const QString& token)
{
    sessionUser = user;
    http->setSessionToken(token);
    if (!sessionFile.write(token)) {
        qWarning("The session could not be kept in %s", qUtf8Printable(sessionFile.path()));
    }
    events->start();
}

void StoreState::resumeSession(const Record& user)
{
    sessionUser = user;
    events->start();
}

void StoreState::endSession()
{
    events->stop();
    sessionUser = Record();
    http->setSessionToken({});
    sessionFile.remove();
}
