/*
 * Answers the health check, records app openings and opens change streams. The first and last
 * return their response directly, while app-opened hands its answer on to be given once the engine
 * reports back. Opening a stream ties the authenticated caller to the feed, which then sends the
 * events.
 */
#include "server/http/EventHandlers.h"

#include "server/engine/Secrets.h"
#include "server/http/AnswerWhenDurable.h"
#include "server/http/RequestJson.h"

#include <charconv>

namespace quillora::server {

EventHandlers::EventHandlers(Engine& engine, ChangeFeed& feed) : engine_(engine), feed_(feed) {}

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
                                return ApiResponse::json(200, nlohmann::json::object());
                            }));
}

ApiResponse EventHandlers::stream(const ApiRequest& request)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    // The feed gets the token's hash, by which it later looks the session up again. An invalid
    // event id throws before subscribe() runs, so no stream is left behind.
    return ApiResponse::eventStream(
        feed_.subscribe(caller, Secrets::tokenHash(request.sessionToken), lastEventId(request)));
}

std::optional<std::int64_t> EventHandlers::lastEventId(const ApiRequest& request)
{
    // For clients that cannot set the header; the header wins.
    const auto parameter = request.query.find("lastEventId");
    const std::optional<std::string> text = request.lastEventId ? request.lastEventId
                                            : parameter != request.query.end()
                                                ? std::optional(parameter->second)
                                                : std::nullopt;
    if (!text) {
        return std::nullopt;
    }
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), id);
    // The whole text must be one number from 0 up: "42" passes, while "42x" stops early, "-1" is
    // negative, and an empty or overflowing text sets the error.
    if (error != std::errc() || end != text->data() + text->size() || id < 0) {
        throw ApiError::badRequest("Last-Event-ID must be the id of an event this server sent");
    }
    return id;
}

} // namespace quillora::server
