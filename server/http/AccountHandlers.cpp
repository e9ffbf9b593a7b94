/*
 * Turns account requests into calls on the engine's accounts and their results into JSON. The
 * handlers that write pass on the Router::Answer wrapped in a reply and return without a response
 * of their own, while currentUser reads and returns its response directly. Sign-up alone uses an
 * idempotency key, through answerWhenKept; log-in and log-out use answerWhenDurable.
 */
#include "server/http/AccountHandlers.h"

#include "server/http/AnswerWhenDurable.h"
#include "server/http/AnswerWhenKept.h"
#include "server/http/IdempotencyHeader.h"
#include "server/http/RecordJson.h"
#include "server/http/RequestJson.h"

namespace quillora::server {

AccountHandlers::AccountHandlers(Engine& engine) : engine_(engine) {}

namespace {

// A new session's answer: the user and the token the app keeps.
ApiResponse signedInAnswer(unsigned status, const Accounts::SignedIn& signedIn)
{
    return ApiResponse::json(status, {{"user", RecordJson::toJson(signedIn.user)},
                                      {"sessionToken", signedIn.sessionToken}});
}

} // namespace

void AccountHandlers::signUp(const ApiRequest& request, Router::Answer answer)
{
    const auto body = RequestJson::object(request.body, {"username", "password", "data"});
    // Sign-up has no caller yet: its key stands alone, which the app's 128 random bits allow.
    engine_.accounts().signUp(
        RequestJson::text(body, "username"), RequestJson::text(body, "password"),
        RequestJson::values(body, "data"), request.clientAddress,
        answerWhenKept<Accounts::SignedIn>(
            std::move(answer), IdempotencyHeader::keyOf(request, {}),
            [](const Accounts::SignedIn& signedIn) { return signedInAnswer(201, signedIn); }));
}

// Takes no idempotency key, so a repeated request is handled as a new log-in.
void AccountHandlers::logIn(const ApiRequest& request, Router::Answer answer)
{
    const auto body = RequestJson::object(request.body, {"username", "password"});
    engine_.accounts().logIn(RequestJson::text(body, "username"),
                             RequestJson::text(body, "password"), request.clientAddress,
                             answerWhenDurable<Accounts::SignedIn>(
                                 std::move(answer), [](const Accounts::SignedIn& signedIn) {
                                     return signedInAnswer(200, signedIn);
                                 }));
}

void AccountHandlers::logOut(const ApiRequest& request, Router::Answer answer)
{
    engine_.accounts().logOut(request.sessionToken,
                              answerWhenDurable<Done>(std::move(answer), [](Done) {
                                  // There is nothing to report, so the body is an empty JSON
                                  // object.
                                  return ApiResponse::json(200, nlohmann::json::object());
                              }));
}

ApiResponse AccountHandlers::currentUser(const ApiRequest& request)
{
    // Declared outside the callback, which fills it by reference, so the JSON is built after
    // readAs has returned and not during the read.
    storage::StoredRecord user;
    engine_.accounts().readAs(request.sessionToken,
                              [&](const Caller& caller, storage::StorageReader& reader) {
                                  user = Accounts::currentUser(reader, caller);
                              });
    return ApiResponse::json(200, {{"user", RecordJson::toJson(user)}});
}

} // namespace quillora::server
