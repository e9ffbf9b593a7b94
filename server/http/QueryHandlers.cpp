/*
 * Answers a query by parsing the body and running the search inside the read that accounts() opens
 * for the session, then builds the JSON once that read has returned. The callback carries its
 * result out by reference.
 */
#include "server/http/QueryHandlers.h"

#include "server/http/RecordJson.h"
#include "server/http/RequestJson.h"

namespace quillora::server {

QueryHandlers::QueryHandlers(Engine& engine) : engine_(engine) {}

ApiResponse QueryHandlers::query(const ApiRequest& request)
{
    QueryResult result;
    engine_.accounts().readAs(
        request.sessionToken, [&](const Caller& caller, storage::StorageReader& reader) {
            const auto body =
                RequestJson::object(request.body, {"kind", "where", "relatedTo", "orderAscending",
                                                   "limit", "after", "count", "include"});
            const auto parsed = RequestJson::query(body);
            result = engine_.find(reader, caller, request.clientAddress, parsed.query,
                                  parsed.include, parsed.countOnly, parsed.after);
        });
    // Tested for presence, so a count of 0 is still answered, as {"count": 0} without any records.
    if (result.count) {
        return ApiResponse::json(200, {{"count", *result.count}});
    }
    nlohmann::json answer = {{"records", RecordJson::list(result.records)},
                             {"included", RecordJson::list(result.included)}};
    // The field is absent, not null, when the result has no next.
    if (result.next) {
        answer["next"] = *result.next;
    }
    return ApiResponse::json(200, answer);
}

} // namespace quillora::server
