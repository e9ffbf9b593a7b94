/*
 * Carries out record, query, user, session and file calls against the server, through a StoreState
 * that holds the HTTP client, the cache, the saver, the event stream and the session file.
 * configure has to come first: until it has made a state, calls that take a completion end in
 * not_configured. Such a call checks its arguments, sends through the client or the saver, and
 * passes its outcome to deliver, which posts the completion. The blocking forms run the same calls
 * inside BlockingWait. Timeout, transport policy and the caching flag belong to the store itself,
 * so they outlast a replaced state.
 */
#include "model/ObjectStore.h"

#include "model/BlockingWait.h"
#include "model/HandleAccess.h"
#include "model/QueryEncoder.h"
#include "model/StoreState.h"
#include "model/ValueCodec.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QUrlQuery>
#include <algorithm>
#include <memory>

namespace {

// Start-up waits this long at most for the server to confirm a kept session.
constexpr std::chrono::milliseconds sessionCheckTimeout{5000};

StoreError notConfigured()
{
    return StoreError(QStringLiteral("not_configured"),
                      QStringLiteral("The store is not configured."));
}

StoreError noRecord()
{
    return StoreError(QStringLiteral("not_found"), QStringLiteral("There is no record to use."));
}

// The division is done in floating point so that part seconds survive: 1500 ms reads "1.5 seconds"
// and 5000 ms reads "5 seconds".
StoreError timedOut(std::chrono::milliseconds timeout)
{
    return StoreError(QStringLiteral("timeout"),
                      QStringLiteral("The store did not answer within %1 seconds.")
                          .arg(double(timeout.count()) / 1000.0));
}

// Kind and id are escaped one by one and joined with plain slashes, so a slash inside an id cannot
// add a path level. deleteRecord also digests this path, so it must come out the same each time
// for the same record.
QString recordPath(const Record& record)
{
    return QStringLiteral("/v1/records/") + HttpClient::segment(record.kind()) + QLatin1Char('/') +
           HttpClient::segment(record.objectId());
}

} // namespace

ObjectStore& ObjectStore::shared()
{
    // Never destroyed: the state it holds is dropped when the application object goes away,
    // before Qt itself is taken down.
    static ObjectStore* store = new ObjectStore;
    return *store;
}

ObjectStore::ObjectStore() = default;

ObjectStore::~ObjectStore() = default;

// Replaces the present state, if there is one, and may block: restoreSession at the end waits for
// the server when a session token was kept. Everything that request depends on, the timeout and
// the transport policy, must therefore be set before it.
void ObjectStore::configure(const QUrl& serverUrl, const QString& applicationId,
                            const QString& clientKey, const QString& dataFolder)
{
    resetForTesting();
    // The flag keeps repeated configure calls from registering the routine twice. Without an
    // application object it stays false, so a later configure can still register.
    if (QCoreApplication::instance() && !shutDownRegistered) {
        qAddPostRoutine(&ObjectStore::dropStateAtExit);
        shutDownRegistered = true;
    }
    state = std::make_unique<StoreState>(serverUrl, applicationId, clientKey, dataFolder);
    // A new client starts with its own default time-out, so the value kept in the store has to be
    // handed over for each state.
    state->http->setTransferTimeout(timeout);
    state->http->setTransportSecurity(security);
    connect(state->http, &HttpClient::sessionRefused, this, &ObjectStore::endRefusedSession);
    listenToEvents();
    restoreSession();
}

// Called once for each state, since every state brings its own stream; the connections to an old
// stream go when that object is destroyed.
void ObjectStore::listenToEvents()
{
    EventStream* events = state->events;
    connect(events, &EventStream::sessionRefused, this, &ObjectStore::endRefusedSession);
    connect(events, &EventStream::eventArrived, this, [this](const StoreEvent& event) {
        // The cache is given the event before recordChanged goes out, so a slot that calls
        // recordOf asks a cache that already knows of the change.
        state->cache.apply(event);
        emit recordChanged(event);
    });
    connect(events, &EventStream::reloadNeeded, this, &ObjectStore::reloadNeeded);
    connect(events, &EventStream::statusChanged, this, &ObjectStore::streamStatusChanged);
}

// An event that carries the record's content has it absorbed into the cache; one without content
// is looked up by kind and id. The result is null while there is no state.
Record ObjectStore::recordOf(const StoreEvent& event)
{
    if (!state) {
        return {};
    }
    if (event.record.isEmpty()) {
        return state->cache.resolve(event.kind, event.objectId);
    }
    return state->cache.absorb(event.record);
}

// The null test comes first because the record's data is dereferenced right after it.
bool ObjectStore::wasCreatedHere(const Record& record)
{
    return !record.isNull() && HandleAccess::data(record)->storedHere;
}

int ObjectStore::writesInFlight() const
{
    return state ? state->http->writesInFlight() : 0;
}

EventStream::Status ObjectStore::streamStatus() const
{
    return state && state->events ? state->events->status() : EventStream::Status::Stopped;
}

// Also the first step of configure. It does nothing without a state, and it leaves timeout,
// transport policy and caching flag as they were, because those are not part of the state.
void ObjectStore::resetForTesting()
{
    if (!state) {
        return;
    }
    // Read before the state is released: afterwards streamStatus answers Stopped whatever the
    // stream was doing.
    const bool wasStreaming = streamStatus() != EventStream::Status::Stopped;
    // The old state may be the one whose completion is running now: it is taken apart at
    // once (no more answers, no more completions) and deleted when control returns.
    state->shutDown();
    // release empties the pointer at once, so slots of the signal below already find an
    // unconfigured store, while the object itself lives until the event loop deletes it.
    state.release()->deleteLater();
    if (wasStreaming) {
        emit streamStatusChanged(EventStream::Status::Stopped);
    }
}

void ObjectStore::dropStateAtExit()
{
    // The application object is going away, and the network objects must go before it.
    ObjectStore& store = shared();
    if (store.state) {
        store.state->shutDown();
        // Deleted directly, unlike in resetForTesting, because no event loop is left here to carry
        // out a deleteLater.
        store.state.reset();
    }
}

// Tries the kept token by asking for its user. There are three outcomes: a user resumes the
// session, invalid_session removes the kept token, and any other failure or silence leaves the
// token on disk but out of use.
void ObjectStore::restoreSession()
{
    const QString token = state->sessionFile.read();
    if (token.isEmpty()) {
        return;
    }
    state->http->setSessionToken(token);
    // Shared between this function and the completion, because a reply may still arrive after the
    // wait has given up and this frame is gone.
    auto answer = std::make_shared<HttpClient::Reply>();
    // The shorter limit wins: a timeout of 10 s waits 5 s here, one of 2 s waits 2 s.
    const bool answered = BlockingWait::run(
        std::min(timeout, sessionCheckTimeout), [this, answer](BlockingWait::Finish finish) {
            state->http->get(QStringLiteral("/v1/users/me"), {},
                             [answer, finish](const HttpClient::Reply& reply) {
                                 *answer = reply;
                                 finish();
                             });
        });
    const Record user =
        answered && !answer->error
            ? state->cache.absorb(answer->json.value(QStringLiteral("user")).toObject())
            : Record();
    if (!user.isNull()) {
        state->resumeSession(user);
        return;
    }
    // The token was set only for the check. Left in place, it would go out with later calls, and
    // logOutUser would take it for a session to end.
    state->http->setSessionToken({});
    if (answered && answer->error.code() == QStringLiteral("invalid_session")) {
        // Ended or unknown on the server: the kept token is of no further use.
        state->sessionFile.remove();
    }
    // Otherwise the server could not say; the token stays kept for the next start.
}

void ObjectStore::endRefusedSession(const QString& token)
{
    // Only the session in use: an answer about a token already replaced by a new log-in,
    // or the check of a kept token at start-up, ends nothing.
    if (!state || !state->sessionUser || state->http->token() != token) {
        return;
    }
    // The state closes the session before the signal goes out, so slots run with it already ended.
    state->endSession();
    emit sessionEnded();
}

// loadFileData reads this flag when a download completes, so turning it on while a file is still
// on its way is enough for that file's bytes to be kept.
void ObjectStore::enableLocalCaching()
{
    localCaching = true;
}

bool ObjectStore::isLocalCachingEnabled() const
{
    return localCaching;
}

// Nobody waits for the outcome: without a state the call is dropped, and a failure only reaches
// the log.
void ObjectStore::recordAppOpened(const QVariantMap& launchOptions)
{
    if (!state) {
        return;
    }
    QJsonObject body;
    if (!launchOptions.isEmpty()) {
        body.insert(QStringLiteral("launchOptions"), QJsonObject::fromVariantMap(launchOptions));
    }
    state->http->sendJson("POST", QStringLiteral("/v1/events/app-opened"), body,
                          [](const HttpClient::Reply& reply) {
                              if (reply.error) {
                                  qWarning("The app-opened event was not recorded: %s",
                                           qUtf8Printable(reply.error.message()));
                              }
                          });
}

// The limit is kept for the blocking waits and for the next configure, and also goes to the
// present client, if there is one.
void ObjectStore::setTimeout(std::chrono::milliseconds limit)
{
    timeout = limit;
    if (state) {
        state->http->setTransferTimeout(limit);
    }
}

// Only stored here. configure hands it to the client it makes, so a policy has to be set before
// the configure it is meant for.
void ObjectStore::setTransportSecurity(const TransportSecurity& policy)
{
    security = policy;
}

// Collects every page first and absorbs them together at the end. A failure on a later page
// therefore yields the error and an empty list, even if earlier pages had arrived.
void ObjectStore::findAll(const Query& query, std::function<void(QList<Record>, StoreError)> done)
{
    const auto fail = [this, done](const StoreError& error) {
        deliver([done, error] { done({}, error); });
    };
    if (!state) {
        fail(notConfigured());
        return;
    }
    StoreError error;
    const std::optional<QJsonObject> body = QueryEncoder::encode(query, false, &error);
    if (!body) {
        fail(error);
        return;
    }
    // The answer is read (and the cache filled) in the completion, posted like every other.
    readPages(*body, query.resultLimit(), std::make_shared<Pages>(),
              [this, done](const Pages& pages, const StoreError& failure) {
                  deliver([this, done, pages, failure] {
                      if (failure) {
                          done({}, failure);
                          return;
                      }
                      QList<Record> records;
                      // Included records are absorbed before the results they came with, and they
                      // do not appear in the list handed to the caller.
                      for (const QJsonValue& json : pages.included) {
                          state->cache.absorb(json.toObject());
                      }
                      for (const QJsonValue& json : pages.records) {
                          const Record record = state->cache.absorb(json.toObject());
                          // An entry the cache cannot turn into a record is skipped, so the list
                          // can be shorter than the pages received.
                          if (!record.isNull()) {
                              records.append(record);
                          }
                      }
                      done(records, {});
                  });
              });
}

// Fetches one page and calls itself from the completion until enough has come; `pages` is shared
// by all rounds and gathers their entries. A negative `wanted` means no limit. If the largest page
// held 100, a `wanted` of 250 would ask for 100, 100 and then 50.
void ObjectStore::readPages(QJsonObject body, int wanted, std::shared_ptr<Pages> pages,
                            std::function<void(const Pages&, const StoreError&)> done)
{
    // Each page asks for all that is still wanted, up to the largest page, so that a list
    // of up to that many records costs one round trip.
    const int stillWanted =
        wanted < 0 ? QueryEncoder::maxPageSize : std::max(0, wanted - int(pages->records.size()));
    // insert replaces a value already under that name, so the limit shrinks from page to page
    // instead of staying at its first value.
    body.insert(QStringLiteral("limit"), std::min(stillWanted, QueryEncoder::maxPageSize));
    state->http->sendJson(
        "POST", QStringLiteral("/v1/query"), body,
        [this, body, wanted, pages, done](const HttpClient::Reply& reply) mutable {
            if (reply.error) {
                done({}, reply.error);
                return;
            }
            for (const QJsonValue& json : reply.json.value(QStringLiteral("records")).toArray()) {
                pages->records.append(json);
            }
            for (const QJsonValue& json : reply.json.value(QStringLiteral("included")).toArray()) {
                pages->included.append(json);
            }
            const QString next = reply.json.value(QStringLiteral("next")).toString();
            // Ends when the server names no further page or when `wanted` is reached. With a
            // `wanted` of 0 the first answer already meets the second test, so only one request is
            // made.
            if (next.isEmpty() || (wanted >= 0 && pages->records.size() >= wanted)) {
                done(*pages, {});
                return;
            }
            // `body` is this completion's own copy, hence the mutable lambda. The new cursor
            // replaces the previous one, and the rest of the query stays the same for all pages.
            body.insert(QStringLiteral("after"), next);
            readPages(body, wanted, pages, done);
        });
}

// Works on a copy, so the caller's query keeps its own limit. An empty result is no error to
// findAll but becomes not_found here.
void ObjectStore::findFirst(const Query& query, std::function<void(Record, StoreError)> done)
{
    Query first = query;
    first.limit(1);
    findAll(first, [done](QList<Record> records, StoreError error) {
        if (!error && records.isEmpty()) {
            error = StoreError(QStringLiteral("not_found"),
                               QStringLiteral("No record matches the query."));
        }
        // first() must not be called on an empty list; the step above has turned that case into an
        // error, so it is reached only with a record present.
        done(error ? Record() : records.first(), error);
    });
}

// Blocks for at most `timeout`. The result is shared with the completion, which may still run
// after this function has returned; `error` may be null.
Record ObjectStore::findFirstNow(const Query& query, StoreError* error)
{
    auto result = std::make_shared<std::pair<Record, StoreError>>();
    const bool answered = BlockingWait::run(timeout, [&](BlockingWait::Finish finish) {
        findFirst(query, [result, finish](Record record, StoreError failure) {
            *result = {record, failure};
            finish();
        });
    });
    // Without this, a wait that ran out would return the initial empty StoreError, which reads as
    // success.
    if (!answered) {
        *result = {Record(), timedOut(timeout)};
    }
    if (error) {
        *error = result->second;
    }
    return result->first;
}

// A failure also gives 0, so the caller has to look at the error to tell it from a query that
// matches nothing.
void ObjectStore::countAll(const Query& query, std::function<void(int, StoreError)> done)
{
    runQuery(query, true, [done](const QJsonObject& answer, const StoreError& error) {
        done(error ? 0 : answer.value(QStringLiteral("count")).toInt(), error);
    });
}

// `done` may be empty; a failure is then logged, as there is no one to tell. The record is saved
// on behalf of the session user at the time of the call.
void ObjectStore::saveRecord(const Record& record, std::function<void(bool, StoreError)> done)
{
    const auto finish = [this, done](StoreError error) {
        if (done) {
            deliver([done, error] { done(!error, error); });
        } else if (error) {
            qWarning("A record was not saved: %s", qUtf8Printable(error.message()));
        }
    };
    if (!state || record.isNull()) {
        finish(state ? noRecord() : notConfigured());
        return;
    }
    state->saver.save(record, state->sessionUser, finish);
}

// Sends the delete under a key that is tied to this record's pending writes, so that a delete
// repeated after a lost answer can go out as the same request.
void ObjectStore::deleteRecord(const Record& record, std::function<void(bool, StoreError)> done)
{
    const auto finish = [this, done](StoreError error) {
        if (done) {
            deliver([done, error] { done(!error, error); });
        }
    };
    if (!state || record.isNull()) {
        finish(state ? noRecord() : notConfigured());
        return;
    }
    if (record.isNew()) {
        finish({}); // never stored: nothing to delete
        return;
    }
    const QSharedPointer<RecordData> data = HandleAccess::data(record);
    const QString path = recordPath(record);
    // A delete has no body, so method and path alone make up the digest. The empty QByteArray
    // selects the digestOf overload that takes bytes.
    const QByteArray digest = HttpClient::digestOf("DELETE", path, QByteArray());
    const QByteArray key = PendingWrites::keyFor({&data->pendingWrites}, digest);
    state->http->sendWrite(
        "DELETE", path, {},
        [data, key, digest, finish](const HttpClient::Reply& reply) {
            // The key is settled on success and failure alike, with the error passed along. `data`
            // is captured as a shared pointer, so it is still there when the answer comes, even if
            // the caller has dropped its handle.
            data->pendingWrites.settle(key, digest, reply.error);
            if (!reply.error) {
                // loadIfNeededAsync checks this mark and then asks the server instead of returning
                // the values still held.
                data->deleted = true;
            }
            finish(reply.error);
        },
        key);
}

void ObjectStore::saveAll(const WriteBatch& batch, std::function<void(bool, StoreError)> done)
{
    const auto finish = [this, done](StoreError error) {
        if (done) {
            deliver([done, error] { done(!error, error); });
        } else if (error) {
            qWarning("A batch of records was not saved: %s", qUtf8Printable(error.message()));
        }
    };
    if (!state) {
        finish(notConfigured());
        return;
    }
    // Only a conflict gets special treatment: the batch's stored records are reloaded first and
    // the conflict is reported after that, so the caller is told once the reloads have finished.
    // The batch is not sent again.
    state->saver.saveBatch(batch, [this, batch, finish](StoreError error) {
        if (error.code() != QStringLiteral("conflict")) {
            finish(error);
            return;
        }
        QList<Record> stale;
        for (const WriteBatch::Write& write : batch.writes()) {
            // A new record has nothing on the server to reload. A batch of three writes with one
            // new record reloads two.
            if (!write.record.isNew()) {
                stale.append(write.record);
            }
        }
        reloadAll(stale, [finish, error] { finish(error); });
    });
}

// Starts all reloads together and calls `then` once, after the last has ended. Failed reloads
// count too, and their errors are not passed on.
void ObjectStore::reloadAll(const QList<Record>& records, std::function<void()> then)
{
    // With no records no completion would ever count down, so `then` has to be called here.
    if (records.isEmpty()) {
        then();
        return;
    }
    // Holds the full count before the first reload starts, so that it cannot reach zero early:
    // three records count 2, 1, 0, and only the last calls `then`.
    auto remaining = std::make_shared<qsizetype>(records.size());
    for (const Record& record : records) {
        reloadRecord(record, [remaining, then](Record, StoreError) {
            if (--*remaining == 0) {
                then();
            }
        });
    }
}

// The blocking form of loadIfNeededAsync. It returns false on failure and when the wait runs out,
// and `error` may be null.
bool ObjectStore::loadIfNeeded(const Record& record, StoreError* error)
{
    auto result = std::make_shared<StoreError>();
    const bool answered = BlockingWait::run(timeout, [&](BlockingWait::Finish finish) {
        loadIfNeededAsync(record, [result, finish](Record, StoreError failure) {
            *result = failure;
            finish();
        });
    });
    if (!answered) {
        *result = timedOut(timeout);
    }
    if (error) {
        *error = *result;
    }
    return !result->isError();
}

void ObjectStore::loadIfNeededAsync(const Record& record,
                                    std::function<void(Record, StoreError)> done)
{
    // Data already held is enough unless the record was deleted through this store. A missing
    // state or a null record fails the test as well and gets its error from reloadRecord.
    if (state && !record.isNull() && record.isDataAvailable() &&
        !HandleAccess::data(record)->deleted) {
        deliver([done, record] { done(record, {}); });
        return;
    }
    reloadRecord(record, std::move(done));
}

// Always asks the server, even when data is held. A new record is refused because it has not been
// stored yet.
void ObjectStore::reloadRecord(const Record& record, std::function<void(Record, StoreError)> done)
{
    if (!state || record.isNull() || record.isNew()) {
        const StoreError error = !state ? notConfigured() : noRecord();
        deliver([done, error] { done({}, error); });
        return;
    }
    state->http->get(recordPath(record), {}, [this, record, done](const HttpClient::Reply& reply) {
        if (reply.error) {
            deliver([done, error = reply.error] { done({}, error); });
            return;
        }
        for (const QJsonValue& json : reply.json.value(QStringLiteral("included")).toArray()) {
            state->cache.absorb(json.toObject());
        }
        const Record loaded =
            state->cache.absorb(reply.json.value(QStringLiteral("record")).toObject());
        // An answer can arrive without an error and still hold no usable record; that counts as a
        // failure, so `done` never gets a null record without an error.
        const StoreError error = loaded.isNull() ? StoreError::badAnswer() : StoreError();
        deliver([done, loaded, error] { done(loaded, error); });
    });
}

// Checks and encodes all extra values before sending, so one bad value ends the call with
// invalid_value and no request. On success the session has begun by the time `done` is called.
void ObjectStore::signUpUser(const QString& username, const QString& password,
                             const QVariantMap& keys, std::function<void(bool, StoreError)> done)
{
    if (!state) {
        deliver([done] { done(false, notConfigured()); });
        return;
    }
    QJsonObject data;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const std::optional<QVariant> value = ValueCodec::normalize(*it);
        // The message for a value that cannot be normalized or a key that is not writable; encode
        // is given it to replace with a more exact one.
        QString problem = QStringLiteral("\"%1\" cannot hold that value.").arg(it.key());
        const std::optional<QJsonValue> json = value && ValueCodec::isWritableKey(it.key())
                                                   ? ValueCodec::encode(*value, &problem)
                                                   : std::nullopt;
        if (!json) {
            deliver([done, problem] {
                done(false, StoreError(QStringLiteral("invalid_value"), problem));
            });
            return;
        }
        data.insert(it.key(), *json);
    }
    const QJsonObject body{{QStringLiteral("username"), username},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("data"), data}};
    // A sign-up pressed again after its answer was lost is the same sign-up.
    const QString path = QStringLiteral("/v1/users");
    // Covers username, password and data, so changing one of them makes a different sign-up. The
    // pending keys are kept in the state, as there is no record yet to hold them.
    const QByteArray digest = HttpClient::digestOf("POST", path, body);
    const QByteArray key = PendingWrites::keyFor({&state->pendingSignUps}, digest);
    state->http->sendWriteWithoutSession(
        path, body,
        [this, key, digest, done](const HttpClient::Reply& reply) {
            state->pendingSignUps.settle(key, digest, reply.error);
            StoreError error = reply.error;
            const Record user = startSession(reply.json, &error);
            // Success is judged by the user, not by the reply alone: startSession may find an
            // error in an answer that arrived without one.
            deliver([done, user, error] { done(!user.isNull(), error); });
        },
        key);
}

void ObjectStore::logInUser(const QString& username, const QString& password,
                            std::function<void(Record, StoreError)> done)
{
    if (!state) {
        deliver([done] { done({}, notConfigured()); });
        return;
    }
    const QJsonObject body{{QStringLiteral("username"), username},
                           {QStringLiteral("password"), password}};
    state->http->sendJsonWithoutSession(QStringLiteral("/v1/login"), body,
                                        [this, done](const HttpClient::Reply& reply) {
                                            StoreError error = reply.error;
                                            const Record user = startSession(reply.json, &error);
                                            deliver([done, user, error] { done(user, error); });
                                        });
}

void ObjectStore::logOutUser()
{
    if (!state || state->http->token().isEmpty()) {
        return;
    }
    // The session ends here at once; the server is told so that the token is dead there too.
    state->http->sendJson("POST", QStringLiteral("/v1/logout"), {},
                          [](const HttpClient::Reply&) {});
    // Has to follow the call above, which goes out under the very token that is being ended here.
    state->endSession();
}

Record ObjectStore::sessionUser() const
{
    return state ? state->sessionUser : Record();
}

void ObjectStore::saveFile(const StoredFile& file, std::function<void(bool, StoreError)> done)
{
    const auto finish = [this, done](StoreError error) {
        if (done) {
            deliver([done, error] { done(!error, error); });
        }
    };
    if (!state || file.isNull()) {
        finish(state ? StoreError(QStringLiteral("not_found"), QStringLiteral("There is no file."))
                     : notConfigured());
        return;
    }
    state->saver.saveFile(file, finish);
}

// Held bytes are handed over without a request, and this works for a file not yet saved too. Only
// a file that is neither saved nor holds bytes is refused.
void ObjectStore::loadFileData(const StoredFile& file,
                               std::function<void(QByteArray, StoreError)> done)
{
    if (!state || file.isNull() || (!file.isSaved() && !HandleAccess::data(file)->bytesAvailable)) {
        const StoreError error = state ? StoreError(QStringLiteral("not_found"),
                                                    QStringLiteral("There is no file to load."))
                                       : notConfigured();
        deliver([done, error] { done({}, error); });
        return;
    }
    const QSharedPointer<FileData> data = HandleAccess::data(file);
    if (data->bytesAvailable) {
        deliver([done, bytes = data->bytes] { done(bytes, {}); });
        return;
    }
    state->http->get(
        QStringLiteral("/v1/files/") + HttpClient::segment(data->id), {},
        [this, data, done](const HttpClient::Reply& reply) {
            // With caching off the bytes go to the caller only, so the next call downloads them
            // again.
            if (!reply.error && localCaching) {
                data->bytes = reply.bytes;
                data->bytesAvailable = true;
            }
            deliver([done, reply] { done(reply.error ? QByteArray() : reply.bytes, reply.error); });
        });
}

int ObjectStore::requestCount() const
{
    return state ? state->http->requestCount() : 0;
}

// Sends one query and hands over the raw answer without following further pages, which is enough
// for countAll; findAll uses readPages instead.
void ObjectStore::runQuery(const Query& query, bool count,
                           std::function<void(const QJsonObject&, const StoreError&)> done)
{
    const auto fail = [this, done](const StoreError& error) {
        deliver([done, error] { done({}, error); });
    };
    if (!state) {
        fail(notConfigured());
        return;
    }
    StoreError error;
    const std::optional<QJsonObject> body = QueryEncoder::encode(query, count, &error);
    if (!body) {
        fail(error);
        return;
    }
    // The answer is read (and the cache filled) in the completion, posted like every other.
    state->http->sendJson("POST", QStringLiteral("/v1/query"), *body,
                          [this, done](const HttpClient::Reply& reply) {
                              deliver([done, reply] { done(reply.json, reply.error); });
                          });
}

// `error` works both ways: callers put the reply's error in, and if it is set nothing else is
// looked at. Otherwise the answer must hold both a user and a token before a session starts; if
// one is missing, `error` becomes a bad answer and the result is null.
Record ObjectStore::startSession(const QJsonObject& answer, StoreError* error)
{
    if (*error) {
        return {};
    }
    const Record user = state->cache.absorb(answer.value(QStringLiteral("user")).toObject());
    const QString token = answer.value(QStringLiteral("sessionToken")).toString();
    if (user.isNull() || token.isEmpty()) {
        *error = StoreError::badAnswer();
        return {};
    }
    state->startSession(user, token);
    return user;
}

// Posts completions so that `done` does not run inside the call that was given it. Without a
// state, as for not_configured, Qt's queue for this object does the same job and needs a running
// event loop.
void ObjectStore::deliver(std::function<void()> fn)
{
    if (state) {
        state->post(std::move(fn));
    } else {
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    }
}
