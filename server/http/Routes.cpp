#include "server/http/Routes.h"

#include "server/http/AccountHandlers.h"
#include "server/http/BatchHandlers.h"
#include "server/http/EventHandlers.h"
#include "server/http/FileHandlers.h"
#include "server/http/QueryHandlers.h"
#include "server/http/RecordHandlers.h"
#include "server/http/Router.h"

#include <memory>

namespace quillora::server {

namespace {

template <class Handlers>
Router::Handler bind(const std::shared_ptr<Handlers>& handlers,
                     ApiResponse (Handlers::*method)(const ApiRequest&))
{
    return [handlers, method](const ApiRequest& request) { return ((*handlers).*method)(request); };
}

} // namespace

void Routes::registerAll(Router& router, Engine& engine)
{
    const auto events = std::make_shared<EventHandlers>(engine);
    const auto accounts = std::make_shared<AccountHandlers>(engine);
    const auto records = std::make_shared<RecordHandlers>(engine);
    const auto queries = std::make_shared<QueryHandlers>(engine);
    const auto files = std::make_shared<FileHandlers>(engine);
    const auto batches = std::make_shared<BatchHandlers>(engine);

    router.add("GET", "/health", bind(events, &EventHandlers::health));
    router.add("POST", "/v1/events/app-opened", bind(events, &EventHandlers::appOpened));

    router.add("POST", "/v1/users", bind(accounts, &AccountHandlers::signUp),
               Router::Work::PasswordHash);
    router.add("POST", "/v1/login", bind(accounts, &AccountHandlers::logIn),
               Router::Work::PasswordHash);
    router.add("POST", "/v1/logout", bind(accounts, &AccountHandlers::logOut));
    router.add("GET", "/v1/users/me", bind(accounts, &AccountHandlers::currentUser));

    router.add("POST", "/v1/records/{}", bind(records, &RecordHandlers::create));
    router.add("GET", "/v1/records/{}/{}", bind(records, &RecordHandlers::get));
    router.add("PATCH", "/v1/records/{}/{}", bind(records, &RecordHandlers::update));
    router.add("DELETE", "/v1/records/{}/{}", bind(records, &RecordHandlers::remove));

    router.add("POST", "/v1/query", bind(queries, &QueryHandlers::query));
    router.add("POST", "/v1/batch", bind(batches, &BatchHandlers::apply));

    router.add("POST", "/v1/files", bind(files, &FileHandlers::upload));
    router.add("GET", "/v1/files/{}", bind(files, &FileHandlers::download));
}

} // namespace quillora::server
