#pragma once

#include "server/engine/Engine.h"
#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"

namespace quillora::server {

// POST /v1/records/{kind}, GET, PATCH and DELETE /v1/records/{kind}/{id}.
class RecordHandlers
{
public:
    explicit RecordHandlers(Engine& engine);

    ApiResponse create(const ApiRequest& request);
    ApiResponse get(const ApiRequest& request);
    ApiResponse update(const ApiRequest& request);
    ApiResponse remove(const ApiRequest& request);

private:
    Engine& engine_;
};

} // namespace quillora::server
