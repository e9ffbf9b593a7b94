#include "server/http/RecordHandlers.h"

#include "server/http/RecordJson.h"
#include "server/http/RequestJson.h"

namespace quillora::server {

RecordHandlers::RecordHandlers(Engine& engine) : engine_(engine) {}

ApiResponse RecordHandlers::create(const ApiRequest& request)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    const auto body = RequestJson::object(request.body, {"data", "addRelation"});
    const auto record =
        engine_.records().create(caller, request.params.at(0), RequestJson::changes(body, "data"));
    return ApiResponse::json(201, {{"record", RecordJson::toJson(record)}});
}

ApiResponse RecordHandlers::get(const ApiRequest& request)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    const auto include = request.query.find("include");
    const auto result = engine_.records().get(caller, request.params.at(0), request.params.at(1),
                                              include == request.query.end()
                                                  ? std::vector<std::string>{}
                                                  : RequestJson::commaList(include->second));
    return ApiResponse::json(200, {{"record", RecordJson::toJson(result.records.front())},
                                   {"included", RecordJson::list(result.included)}});
}

ApiResponse RecordHandlers::update(const ApiRequest& request)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    const auto body = RequestJson::object(request.body, {"set", "addRelation", "increment"});
    const auto record = engine_.records().update(caller, request.params.at(0), request.params.at(1),
                                                 RequestJson::changes(body, "set"));
    return ApiResponse::json(200, {{"record", RecordJson::toJson(record)}});
}

ApiResponse RecordHandlers::remove(const ApiRequest& request)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    engine_.records().remove(caller, request.params.at(0), request.params.at(1));
    return ApiResponse::json(200, nlohmann::json::object());
}

} // namespace quillora::server
