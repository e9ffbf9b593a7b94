/*
 * Serves calls on single records over an engine that must outlive this object. Reading returns its
 * response directly; the writing calls return nothing and answer through the Answer they are
 * given.
 */
#pragma once

#include "server/engine/Engine.h"
#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"
#include "server/http/Router.h"

namespace quillora::server {

// POST /v1/records/{kind}, GET, PATCH and DELETE /v1/records/{kind}/{id}.
class RecordHandlers
{
public:
    explicit RecordHandlers(Engine& engine);

    void create(const ApiRequest& request, Router::Answer answer);
    ApiResponse get(const ApiRequest& request);
    void update(const ApiRequest& request, Router::Answer answer);
    void remove(const ApiRequest& request, Router::Answer answer);

private:
    Engine& engine_;
};

} // namespace quillora::server
