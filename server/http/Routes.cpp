/*
 * Builds one handler object per group of calls and enters its methods in the Router's table with
 * an HTTP method, a pattern and the kind of work. The two bind() overloads turn a member function
 * into the callable the Router takes. Which one applies follows from the member's signature: a
 * returned ApiResponse goes with add(), an Answer parameter with addDeferred().
 */
#include "server/http/Routes.h"

#include "server/http/AccountHandlers.h"
#include "server/http/BatchHandlers.h"
#include "server/http/EventHandlers.h"
#include "server/http/FileHandlers.h"
#include "server/http/HealthHandlers.h"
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
    // The copied shared_ptr keeps the handler object alive for as long as the route, after
    // registerAll() has dropped its own.
    return [handlers, method](const ApiRequest& request) { return ((*handlers).*method)(request); };
}

template <class Handlers>
Router::DeferredHandler bind(const std::shared_ptr<Handlers>& handlers,
                             void (Handlers::*method)(const ApiRequest&, Router::Answer))
{
    // `request` refers to an object owned by Router::handle() and ends when that returns, so a
    // handler that answers later must copy what it still needs.
    return [handlers, method](const ApiRequest& request, Router::Answer answer) {
        ((*handlers).*method)(request, std::move(answer));
    };
}

} // namespace

void Routes::registerAll(Router& router, Engine& engine, ChangeFeed& feed)
{
    const auto events = std::make_shared<EventHandlers>(engine, feed);
    const auto accounts = std::make_shared<AccountHandlers>(engine);
    const auto records = std::make_shared<RecordHandlers>(engine);
    const auto queries = std::make_shared<QueryHandlers>(engine);
    const auto files = std::make_shared<FileHandlers>(engine);
    const auto batches = std::make_shared<BatchHandlers>(engine);
    const auto health = std::make_shared<HealthHandlers>(engine.storage());

    // Neither health path starts with v1, so Router::route() serves both without credentials.
    router.add("GET", "/health", bind(events, &EventHandlers::health));
    router.addDeferred("GET", "/health/ready", bind(health, &HealthHandlers::ready));
    router.addDeferred("POST", "/v1/events/app-opened", bind(events, &EventHandlers::appOpened));
    router.add("GET", "/v1/events", bind(events, &EventHandlers::stream));

    router.addDeferred("POST", "/v1/users", bind(accounts, &AccountHandlers::signUp),
                       Router::Work::PasswordHash);
    router.addDeferred("POST", "/v1/login", bind(accounts, &AccountHandlers::logIn),
                       Router::Work::PasswordHash);
    router.addDeferred("POST", "/v1/logout", bind(accounts, &AccountHandlers::logOut));
    router.add("GET", "/v1/users/me", bind(accounts, &AccountHandlers::currentUser));

    router.addDeferred("POST", "/v1/records/{}", bind(records, &RecordHandlers::create));
    router.add("GET", "/v1/records/{}/{}", bind(records, &RecordHandlers::get), Router::Work::Read);
    router.addDeferred("PATCH", "/v1/records/{}/{}", bind(records, &RecordHandlers::update));
    router.addDeferred("DELETE", "/v1/records/{}/{}", bind(records, &RecordHandlers::remove));

    // The kind of work is stated by hand, not drawn from the HTTP method: this POST counts as
    // Read, while the GET on files below stays Ordinary.
    router.add("POST", "/v1/query", bind(queries, &QueryHandlers::query), Router::Work::Read);
    router.addDeferred("POST", "/v1/batch", bind(batches, &BatchHandlers::apply));

    router.addDeferred("POST", "/v1/files", bind(files, &FileHandlers::upload));
    router.add("GET", "/v1/files/{}", bind(files, &FileHandlers::download));
}

} // namespace quillora::server
