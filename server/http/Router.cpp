#include "server/http/Router.h"

#include "server/engine/Secrets.h"
#include "server/storage/StorageError.h"
#include "wire/ValueError.h"

#include <cstdio>

namespace quillora::server {

Router::Router(std::string applicationId, std::string clientKey)
    : applicationId_(std::move(applicationId)), clientKey_(std::move(clientKey))
{}

void Router::add(const std::string& method, const std::string& pattern, Handler handler)
{
    routes_.push_back(Route{method, split(pattern), std::move(handler)});
}

ApiResponse Router::handle(ApiRequest request) const
{
    try {
        return route(request);
    } catch (const ApiError& error) {
        return ApiResponse::error(error);
    } catch (const nlohmann::json::exception& error) {
        return ApiResponse::error(
            ApiError::badRequest(std::string("malformed JSON: ") + error.what()));
    } catch (const wire::ValueError& error) {
        return ApiResponse::error(ApiError::invalidValue(error.what()));
    } catch (const std::exception& error) {
        // Storage failures carry SQLite's message, never request data.
        std::fprintf(stderr, "internal error on %s %s: %s\n", request.method.c_str(),
                     request.path.c_str(), error.what());
        return ApiResponse::error(
            ApiError::internal("the store failed to complete the request; nothing was changed"));
    }
}

ApiResponse Router::route(ApiRequest& request) const
{
    const auto segments = split(request.path);
    if (!segments.empty() && segments.front() == "v1") {
        checkCredentials(request);
    }
    bool pathMatched = false;
    for (const Route& route : routes_) {
        if (route.segments.size() != segments.size()) {
            continue;
        }
        std::vector<std::string> params;
        bool matches = true;
        for (std::size_t i = 0; i < segments.size() && matches; ++i) {
            if (route.segments[i] == "{}") {
                params.push_back(segments[i]);
            } else {
                matches = route.segments[i] == segments[i];
            }
        }
        if (!matches) {
            continue;
        }
        pathMatched = true;
        if (route.method == request.method) {
            request.params = std::move(params);
            return route.handler(request);
        }
    }
    if (pathMatched) {
        throw ApiError::methodNotAllowed(request.method + " is not allowed on " + request.path);
    }
    throw ApiError::notFound("no call " + request.method + " " + request.path);
}

void Router::checkCredentials(const ApiRequest& request) const
{
    if (request.applicationId.empty() || request.clientKey.empty()) {
        throw ApiError::unauthorized(
            "X-Quillora-Application-Id and X-Quillora-Client-Key are required");
    }
    // Both compared in full, in constant time, so a mismatch says nothing about where.
    const bool idMatches = Secrets::equalInConstantTime(request.applicationId, applicationId_);
    const bool keyMatches = Secrets::equalInConstantTime(request.clientKey, clientKey_);
    if (!idMatches || !keyMatches) {
        throw ApiError::unauthorized("wrong application identifier or client key");
    }
}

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
