#pragma once

#include "server/http/ApiRequest.h"
#include "server/http/ApiResponse.h"

#include <functional>
#include <string>
#include <vector>

namespace quillora::server {

// Finds the handler of a request by method and path pattern ("/v1/records/{}/{}"),
// admits /v1 calls only with the application identifier and client key the server was
// started with, and turns every failure into the JSON error shape.
class Router
{
public:
    using Handler = std::function<ApiResponse(const ApiRequest&)>;

    Router(std::string applicationId, std::string clientKey);

    void add(const std::string& method, const std::string& pattern, Handler handler);
    // Never throws.
    ApiResponse handle(ApiRequest request) const;

private:
    struct Route
    {
        std::string method;
        std::vector<std::string> segments;
        Handler handler;
    };

    ApiResponse route(ApiRequest& request) const;
    void checkCredentials(const ApiRequest& request) const;
    static std::vector<std::string> split(const std::string& path);

    std::string applicationId_;
    std::string clientKey_;
    std::vector<Route> routes_;
};

} // namespace quillora::server
