/*
 * Declares the HTTP handlers for accounts: the three that write answer through a Router::Answer,
 * the read returns its response, and all share one Engine, which must outlive them.
 */
#pragma once

#include "server/engine/Engine.h"
#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"
#include "server/http/Router.h"

namespace quillora::server {

// POST /v1/users, POST /v1/login, POST /v1/logout, GET /v1/users/me.
class AccountHandlers
{
public:
    explicit AccountHandlers(Engine& engine);

    void signUp(const ApiRequest& request, Router::Answer answer);
    void logIn(const ApiRequest& request, Router::Answer answer);
    void logOut(const ApiRequest& request, Router::Answer answer);
    ApiResponse currentUser(const ApiRequest& request);

private:
    Engine& engine_;
};

} // namespace quillora::server
