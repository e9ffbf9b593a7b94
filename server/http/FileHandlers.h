/*
 * Uploads answer through a callback once stored, while downloads return a response whose bytes are
 * read only as they are sent.
 */
#pragma once

#include "server/engine/Engine.h"
#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"
#include "server/http/Router.h"

namespace quillora::server {

// POST /v1/files?name=..., GET /v1/files/{id}.
class FileHandlers
{
public:
    explicit FileHandlers(Engine& engine);

    void upload(const ApiRequest& request, Router::Answer answer);
    ApiResponse download(const ApiRequest& request);

private:
    Engine& engine_;
};

} // namespace quillora::server
