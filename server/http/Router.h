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

    // What a call costs its worker: hashing a password takes a large share of a core
    // and of memory for a while, so such calls queue apart from every other.
    enum class Work
    {
        Ordinary,
        PasswordHash
    };

    Router(std::string applicationId, std::string clientKey);

    void add(const std::string& method, const std::string& pattern, Handler handler,
             Work work = Work::Ordinary);
    // Never throws: every failure, even one that is no std::exception, is an answer.
    ApiResponse handle(ApiRequest request) const;
    Work workOf(const std::string& method, const std::string& path) const;

private:
    struct Route
    {
        std::string method;
        std::vector<std::string> segments;
        Handler handler;
        Work work;
    };

    ApiResponse route(ApiRequest& request) const;
    ApiResponse failure(const ApiRequest& request) const;
    const Route* find(const std::string& method, const std::vector<std::string>& segments,
                      std::vector<std::string>* params, bool* pathMatched) const;
    void checkCredentials(const ApiRequest& request) const;
    static std::vector<std::string> split(const std::string& path);

    std::string applicationId_;
    std::string clientKey_;
    std::vector<Route> routes_;
};

} // namespace quillora::server
