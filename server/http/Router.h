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
    // Builds a call's answer, or throws why the call failed.
    using AnswerBuilder = std::function<ApiResponse()>;
    // How a deferred call answers: once, from any thread.
    using Answer = std::function<void(AnswerBuilder)>;
    // A call that answers later, once its write is durable: it throws what it refuses
    // at once, and hands `Answer` the rest when it has it.
    using DeferredHandler = std::function<void(const ApiRequest&, Answer)>;
    using Reply = std::function<void(ApiResponse)>;

    // What a call costs its worker: hashing a password takes a large share of a core
    // and of memory for a while, so such calls queue apart from every other. A call that
    // only reads the store may wait for it without a worker, where the storage can.
    enum class Work
    {
        Ordinary,
        PasswordHash,
        Read
    };

    Router(std::string applicationId, std::string clientKey);

    void add(const std::string& method, const std::string& pattern, Handler handler,
             Work work = Work::Ordinary);
    void addDeferred(const std::string& method, const std::string& pattern, DeferredHandler handler,
                     Work work = Work::Ordinary);
    // Hands `reply` the answer exactly once: on the calling thread, or later on the
    // thread that ends a deferred call's write. Never throws: every failure, even one
    // that is no std::exception, is an answer.
    void handle(ApiRequest request, Reply reply) const;
    Work workOf(const std::string& method, const std::string& path) const;
    // The pattern of the route that serves the call ("/v1/records/{}/{}"); empty for none.
    std::string patternOf(const std::string& method, const std::string& path) const;

private:
    struct Route
    {
        std::string method;
        std::string pattern;
        std::vector<std::string> segments;
        DeferredHandler handler;
        Work work;
    };

    void route(ApiRequest& request, Answer answer) const;
    // The answer `build` gives, or the one for its failure.
    ApiResponse answerOf(const std::string& method, const std::string& path,
                         const AnswerBuilder& build) const;
    ApiResponse failure(const std::string& method, const std::string& path) const;
    const Route* find(const std::string& method, const std::vector<std::string>& segments,
                      std::vector<std::string>* params, bool* pathMatched) const;
    void checkCredentials(const ApiRequest& request) const;
    static std::vector<std::string> split(const std::string& path);

    std::string applicationId_;
    std::string clientKey_;
    std::vector<Route> routes_;
};

} // namespace quillora::server
