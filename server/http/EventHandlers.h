#pragma once

#include "server/engine/Engine.h"
#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"
#include "server/http/ChangeFeed.h"
#include "server/http/Router.h"

namespace quillora::server {

// GET /health, POST /v1/events/app-opened, and GET /v1/events: the stream of changes the
// caller may read.
class EventHandlers
{
public:
    EventHandlers(Engine& engine, ChangeFeed& feed);

    ApiResponse health(const ApiRequest& request);
    void appOpened(const ApiRequest& request, Router::Answer answer);
    ApiResponse stream(const ApiRequest& request);

private:
    static std::optional<std::int64_t> lastEventId(const ApiRequest& request);

    Engine& engine_;
    ChangeFeed& feed_;
};

} // namespace quillora::server
