#pragma once

#include "server/engine/ApiError.h"

#include <nlohmann/json.hpp>
#include <string>

namespace quillora::server {

struct ApiResponse
{
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;

    static ApiResponse json(unsigned status, const nlohmann::json& body)
    {
        return {status, "application/json", body.dump()};
    }
    // The one error shape of the API.
    static ApiResponse error(const ApiError& error)
    {
        return json(error.status(), {{"error", error.what()}, {"code", error.code()}});
    }
};

} // namespace quillora::server
