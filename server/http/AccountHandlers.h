#pragma once

#include "server/engine/Engine.h"
#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"

namespace quillora::server {

// POST /v1/users, POST /v1/login, POST /v1/logout, GET /v1/users/me.
class AccountHandlers
{
public:
    explicit AccountHandlers(Engine& engine);

    ApiResponse signUp(const ApiRequest& request);
    ApiResponse logIn(const ApiRequest& request);
    ApiResponse logOut(const ApiRequest& request);
    ApiResponse currentUser(const ApiRequest& request);

private:
    Engine& engine_;
};

} // namespace quillora::server
