#pragma once

#include <functional>
#include <string>

// One request of a measured operation, and what makes its answer right.
struct BenchRequest
{
    std::string method;
    std::string target;
    std::string body;
    unsigned status = 200;
    // Checks the answer's body, when the status alone does not tell.
    std::function<bool(const std::string& body)> accepts;
};
