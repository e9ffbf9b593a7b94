/*
 * Health is answered by its return value, an app-opened event through the callback, so appOpened
 * may return before its answer goes out.
 */
#pragma once

#include "server/engine/Engine.h"
#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"
#include "server/http/Router.h"

namespace quillora::server {

// GET /health and POST /v1/events/app-opened.
class EventHandlers
{
public:
    explicit EventHandlers(Engine& engine);

    ApiResponse health(const ApiRequest& request);
    void appOpened(const ApiRequest& request, Router::Answer answer);

private:
    Engine& engine_;
};

} // namespace quillora::server
