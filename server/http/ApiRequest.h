#pragma once

#include <map>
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
    std::string body;
    std::vector<std::string> params; // path segments matched by {} in the route
};

} // namespace quillora::server
