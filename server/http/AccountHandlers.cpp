#include "server/http/AccountHandlers.h"

#include "server/http/RecordJson.h"
#include "server/http/RequestJson.h"

namespace quillora::server {

AccountHandlers::AccountHandlers(Engine& engine) : engine_(engine) {}

ApiResponse AccountHandlers::signUp(const ApiRequest& request)
{
    const auto body = RequestJson::object(request.body, {"username", "password", "data"});
    const auto signedIn = engine_.accounts().signUp(
        RequestJson::text(body, "username"), RequestJson::text(body, "password"),
        RequestJson::values(body, "data"), request.clientAddress);
    return ApiResponse::json(201, {{"user", RecordJson::toJson(signedIn.user)},
                                   {"sessionToken", signedIn.sessionToken}});
}

ApiResponse AccountHandlers::logIn(const ApiRequest& request)
{
    const auto body = RequestJson::object(request.body, {"username", "password"});
    const auto signedIn =
        engine_.accounts().logIn(RequestJson::text(body, "username"),
                                 RequestJson::text(body, "password"), request.clientAddress);
    return ApiResponse::json(200, {{"user", RecordJson::toJson(signedIn.user)},
                                   {"sessionToken", signedIn.sessionToken}});
}

ApiResponse AccountHandlers::logOut(const ApiRequest& request)
{
    engine_.accounts().logOut(request.sessionToken);
    return ApiResponse::json(200, nlohmann::json::object());
}

ApiResponse AccountHandlers::currentUser(const ApiRequest& request)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    return ApiResponse::json(
        200, {{"user", RecordJson::toJson(engine_.accounts().currentUser(caller))}});
}

} // namespace quillora::server
