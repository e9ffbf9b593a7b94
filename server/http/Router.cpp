/*
 * Answers API calls: handle() has route() split the path, check the credentials of calls under v1,
 * look the route up and run its handler. The outcome ends in answerOf(), which runs the builder
 * the handler gave and turns an exception into an error response through failure(). Handlers given
 * to add() are wrapped as deferred ones, so both kinds take one path. The route table has no lock
 * and find() returns pointers into it, so routes must be added before calls are handled.
 */
#include "server/http/Router.h"

#include "server/engine/Secrets.h"
#include "server/http/LogText.h"
#include "server/log/ServerLog.h"
#include "server/storage/StorageError.h"
#include "wire/ValueError.h"

#include <atomic>
#include <memory>

namespace quillora::server {

Router::Router(std::string applicationId, std::string clientKey)
    : applicationId_(std::move(applicationId)), clientKey_(std::move(clientKey))
{}

void Router::add(const std::string& method, const std::string& pattern, Handler handler, Work work)
{
    addDeferred(
        method, pattern,
        [handler = std::move(handler)](const ApiRequest& request, Answer answer) {
            // The builder holds `request` and `handler` by reference, which works because the
            // answer that handle() passes in runs it before returning.
            answer([&] { return handler(request); });
        },
        work);
}

void Router::addDeferred(const std::string& method, const std::string& pattern,
                         DeferredHandler handler, Work work)
{
    routes_.push_back(Route{method, pattern, split(pattern), std::move(handler), work});
}

namespace {

// Sends a call's answer once, even should its handler answer and then throw.
class ReplyOnce
{
public:
    explicit ReplyOnce(Router::Reply reply) : reply_(std::move(reply)) {}

    void operator()(ApiResponse response)
    {
        // exchange() returns the old value, so of two racing threads exactly one sees false and
        // replies.
        if (!sent_.exchange(true)) {
            reply_(std::move(response));
        }
    }

private:
    Router::Reply reply_;
    std::atomic<bool> sent_ = false;
};

} // namespace

void Router::handle(ApiRequest request, Reply reply) const
{
    // Shared because std::function needs a copyable target, which the atomic in ReplyOnce rules
    // out, and because a deferred answer may come after handle() has returned.
    const auto once = std::make_shared<ReplyOnce>(std::move(reply));
    try {
        // Method and path are copied since `request` dies with this call, while the answer may
        // come later. `this` is a plain pointer, so the Router must outlive every deferred answer.
        route(request, [this, once, method = request.method, path = request.path](
                           const AnswerBuilder& build) { (*once)(answerOf(method, path, build)); });
    } catch (...) {
        // Wrapped as a builder so that a refusal thrown at once takes the same path through
        // answerOf() as a failed deferred call. If the handler had already answered, ReplyOnce
        // drops this one.
        const auto refusal = std::current_exception();
        (*once)(answerOf(request.method, request.path,
                         [refusal]() -> ApiResponse { std::rethrow_exception(refusal); }));
    }
}

ApiResponse Router::answerOf(const std::string& method, const std::string& path,
                             const AnswerBuilder& build) const
{
    try {
        try {
            return build();
        } catch (...) {
            return failure(method, path);
        }
    } catch (...) {
        // Even the error answer failed (out of memory): a fixed text, built with nothing
        // that depends on the request.
        try {
            return ApiResponse::bytes(
                500, "application/json",
                R"({"error":"the server could not answer","code":"internal"})");
        } catch (...) {
            return ApiResponse{};
        }
    }
}

// Must run inside a catch block: the bare `throw` rethrows the exception being handled, and with
// none it ends the program. The json handler has to precede that of std::exception, its base
// class, or malformed input would be answered as an internal error.
ApiResponse Router::failure(const std::string& method, const std::string& path) const
{
    try {
        throw;
    } catch (const ApiError& error) {
        return ApiResponse::error(error);
    } catch (const nlohmann::json::exception& error) {
        return ApiResponse::error(
            ApiError::badRequest(std::string("malformed JSON: ") + error.what()));
    } catch (const wire::ValueError& error) {
        return ApiResponse::error(ApiError::invalidValue(error.message()));
    } catch (const std::exception& error) {
        // A storage timeout is answered here without a log line. Anything else is logged and
        // leaves the handler for the generic error at the end, which keeps the details out of the
        // response.
        if (const auto* storage = dynamic_cast<const storage::StorageError*>(&error);
            storage && storage->timedOut()) {
            return ApiResponse::error(ApiError::unavailable(
                "the database did not answer in time; nothing was changed, try again shortly"));
        }
        // Storage failures carry the database's message, never request data.
        ServerLog::error("internal error on " + LogText::printable(method) + " " +
                         LogText::printable(path) + ": " + LogText::printable(error.what()));
    } catch (...) {
        ServerLog::error("internal error on " + LogText::printable(method) + " " +
                         LogText::printable(path) + ": an unknown exception");
    }
    return ApiResponse::error(
        ApiError::internal("the store failed to complete the request; nothing was changed"));
}

Router::Work Router::workOf(const std::string& method, const std::string& path) const
{
    std::vector<std::string> params;
    bool pathMatched = false;
    const Route* route = find(method, split(path), &params, &pathMatched);
    return route ? route->work : Work::Ordinary;
}

std::string Router::patternOf(const std::string& method, const std::string& path) const
{
    std::vector<std::string> params;
    bool pathMatched = false;
    const Route* route = find(method, split(path), &params, &pathMatched);
    return route ? route->pattern : std::string();
}

void Router::route(ApiRequest& request, Answer answer) const
{
    const auto segments = split(request.path);
    if (!segments.empty() && segments.front() == "v1") {
        // Comes before the lookup, so an unknown /v1 call without credentials is answered as
        // unauthorized and not as not found.
        checkCredentials(request);
    }
    bool pathMatched = false;
    if (const Route* route = find(request.method, segments, &request.params, &pathMatched)) {
        route->handler(request, std::move(answer));
        return;
    }
    if (pathMatched) {
        throw ApiError::methodNotAllowed(request.method + " is not allowed on " + request.path);
    }
    throw ApiError::notFound("no call " + request.method + " " + request.path);
}

// The first route added that fits wins. "{}" matches any one segment, collected in path order: GET
// /v1/records/Note/42 gives {"Note", "42"}. `pathMatched` is set even if only the method differs,
// so route() can tell a wrong method from an unknown path; callers must start it at false, as it
// is not reset here.
const Router::Route* Router::find(const std::string& method,
                                  const std::vector<std::string>& segments,
                                  std::vector<std::string>* params, bool* pathMatched) const
{
    for (const Route& route : routes_) {
        if (route.segments.size() != segments.size()) {
            continue;
        }
        std::vector<std::string> matched;
        bool matches = true;
        for (std::size_t i = 0; i < segments.size() && matches; ++i) {
            if (route.segments[i] == "{}") {
                matched.push_back(segments[i]);
            } else {
                matches = route.segments[i] == segments[i];
            }
        }
        if (!matches) {
            continue;
        }
        *pathMatched = true;
        if (route.method == method) {
            *params = std::move(matched);
            return &route;
        }
    }
    return nullptr;
}

void Router::checkCredentials(const ApiRequest& request) const
{
    if (request.applicationId.empty() || request.clientKey.empty()) {
        throw ApiError::unauthorized(
            "X-Quillora-Application-Id and X-Quillora-Client-Key are required");
    }
    // Both compared in full, in constant time, so a mismatch says nothing about where.
    const bool idMatches = Secrets::equalInConstantTime(request.applicationId, applicationId_);
    // Computed before the test, as a call inside the || would be skipped after a wrong identifier.
    const bool keyMatches = Secrets::equalInConstantTime(request.clientKey, clientKey_);
    if (!idMatches || !keyMatches) {
        throw ApiError::unauthorized("wrong application identifier or client key");
    }
}

// Empty segments are dropped, so "/v1//users/" gives {"v1", "users"} and "/" gives none. Patterns
// and paths go through the same split, so such spellings reach the same route.
std::vector<std::string> Router::split(const std::string& path)
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string segment =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!segment.empty()) {
            segments.push_back(segment);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return segments;
}

} // namespace quillora::server
