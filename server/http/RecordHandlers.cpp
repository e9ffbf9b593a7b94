/*
 * Serves the record calls in two ways. get works inside the session's read and returns its
 * response, while create, update and remove authenticate and then hand the engine a callback built
 * by answerWhenKept. Authentication comes first in a write because the user id it yields is the
 * scope of the idempotency key.
 */
#include "server/http/RecordHandlers.h"

#include "server/http/AnswerWhenKept.h"
#include "server/http/IdempotencyHeader.h"
#include "server/http/RecordJson.h"
#include "server/http/RequestJson.h"

namespace quillora::server {

RecordHandlers::RecordHandlers(Engine& engine) : engine_(engine) {}

void RecordHandlers::create(const ApiRequest& request, Router::Answer answer)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    const auto body = RequestJson::object(request.body, {"data", "addRelation"});
    // The arguments are built before the engine is called, so bad changes or a malformed key throw
    // before the write begins. The converter captures nothing and so does not need the request to
    // be there when it runs.
    engine_.records().create(
        caller, request.params.at(0), RequestJson::changes(body, "data"),
        answerWhenKept<storage::StoredRecord>(
            std::move(answer), IdempotencyHeader::keyOf(request, caller.userId),
            [](const storage::StoredRecord& record) {
                return ApiResponse::json(201, {{"record", RecordJson::toJson(record)}});
            }));
}

ApiResponse RecordHandlers::get(const ApiRequest& request)
{
    const std::string& kind = request.params.at(0);
    const std::string& id = request.params.at(1);
    const auto include = request.query.find("include");
    QueryResult result;
    engine_.accounts().readAs(
        request.sessionToken,
        [&](const Caller& caller, storage::StorageReader& reader) {
            // Without the parameter the list is empty; "include=a,b" gives the two names a and b.
            result = engine_.records().get(reader, caller, kind, id,
                                           include == request.query.end()
                                               ? std::vector<std::string>{}
                                               : RequestJson::commaList(include->second));
        },
        wire::Reference{kind, id});
    // front() needs a record to be there, so this relies on get not returning an empty list.
    return ApiResponse::json(200, {{"record", RecordJson::toJson(result.records.front())},
                                   {"included", RecordJson::list(result.included)}});
}

void RecordHandlers::update(const ApiRequest& request, Router::Answer answer)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    // An update may carry "increment"; create refuses it as an unknown field.
    const auto body = RequestJson::object(request.body, {"set", "addRelation", "increment"});
    engine_.records().update(
        caller, request.params.at(0), request.params.at(1), RequestJson::changes(body, "set"),
        answerWhenKept<storage::StoredRecord>(
            std::move(answer), IdempotencyHeader::keyOf(request, caller.userId),
            [](const storage::StoredRecord& record) {
                return ApiResponse::json(200, {{"record", RecordJson::toJson(record)}});
            }));
}

void RecordHandlers::remove(const ApiRequest& request, Router::Answer answer)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    // The body is not read, yet it counts in the fingerprint that goes with the key. The answer is
    // an explicit empty object because a default json value would be null.
    engine_.records().remove(
        caller, request.params.at(0), request.params.at(1),
        answerWhenKept<Done>(
            std::move(answer), IdempotencyHeader::keyOf(request, caller.userId),
            [](Done) { return ApiResponse::json(200, nlohmann::json::object()); }));
}

} // namespace quillora::server
