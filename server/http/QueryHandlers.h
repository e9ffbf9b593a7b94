/*
 * Answers query calls from the engine it refers to, which must outlive this object.
 */
#pragma once

#include "server/engine/Engine.h"
#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"

namespace quillora::server {

// POST /v1/query.
class QueryHandlers
{
public:
    explicit QueryHandlers(Engine& engine);

    ApiResponse query(const ApiRequest& request);

private:
    Engine& engine_;
};

} // namespace quillora::server
