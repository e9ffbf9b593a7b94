#pragma once

#include "server/engine/Engine.h"
#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"
#include "server/http/Router.h"

namespace quillora::server {

// POST /v1/batch: checks and writes to several records, applied together or not at all.
class BatchHandlers
{
public:
    explicit BatchHandlers(Engine& engine);

    void apply(const ApiRequest& request, Router::Answer answer);

private:
    Engine& engine_;
};

} // namespace quillora::server
