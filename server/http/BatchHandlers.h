#pragma once

#include "server/engine/Engine.h"
#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"

namespace quillora::server {

// POST /v1/batch: checks and writes to several records, applied together or not at all.
class BatchHandlers
{
public:
    explicit BatchHandlers(Engine& engine);

    ApiResponse apply(const ApiRequest& request);

private:
    Engine& engine_;
};

} // namespace quillora::server
