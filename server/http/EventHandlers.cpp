/*
 * Answers the health check at once, without touching the engine, and app-opened events only when
 * the engine reports its write done.
 */
#include "server/http/EventHandlers.h"

#include "server/http/AnswerWhenDurable.h"
#include "server/http/RequestJson.h"

namespace quillora::server {

EventHandlers::EventHandlers(Engine& engine) : engine_(engine) {}

ApiResponse EventHandlers::health(const ApiRequest&)
{
    return ApiResponse::json(200, {{"status", "ok"}});
}

void EventHandlers::appOpened(const ApiRequest& request, Router::Answer answer)
{
    // The body is checked for shape only; launch options are not kept.
    RequestJson::optionalObject(request.body, {"launchOptions"});
    engine_.recordAppOpened(request.clientAddress,
                            answerWhenDurable<Done>(std::move(answer), [](Done) {
                                // There is no result to report, so the client gets an empty
                                // object, {}.
                                return ApiResponse::json(200, nlohmann::json::object());
                            }));
}

} // namespace quillora::server
