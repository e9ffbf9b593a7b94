#include "server/http/BatchHandlers.h"

#include "server/http/RecordJson.h"
#include "server/http/RequestJson.h"

namespace quillora::server {

BatchHandlers::BatchHandlers(Engine& engine) : engine_(engine) {}

ApiResponse BatchHandlers::apply(const ApiRequest& request)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    const auto body = RequestJson::object(request.body, {"checks", "writes"});
    const auto stored = engine_.records().applyBatch(caller, RequestJson::batch(body));
    auto results = nlohmann::json::array();
    for (const auto& record : stored) {
        results.push_back(record ? nlohmann::json{{"record", RecordJson::toJson(*record)}}
                                 : nlohmann::json::object());
    }
    return ApiResponse::json(200, {{"results", results}});
}

} // namespace quillora::server
