#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillora::server {

// What a handler sees of an HTTP request: no transport details, only the parts the
// calls are defined by.
struct ApiRequest
{
    std::string method;
    std::string path;                         // without the query string
    std::map<std::string, std::string> query; // decoded query parameters
    std::string applicationId;
    std::string clientKey;
    std::string sessionToken;
    // The Idempotency-Key header, when the request has one (even an empty one).
    std::optional<std::string> idempotencyKey;
    // The Last-Event-ID header, with which an event stream resumes.
    std::optional<std::string> lastEventId;
    // Where the request came from, as limits count it: an IPv4 address, or the /64
    // network of an IPv6 address (what one household or school is given).
    std::string clientAddress;
    std::string body;
    std::vector<std::string> params; // path segments matched by {} in the route
};

} // namespace quillora::server
