#pragma once

#include "server/engine/ApiError.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace quillora::server {

class EventStream;

struct ApiResponse
{
    // Reads `length` bytes of a streamed body from `offset`; runs on a worker.
    using PieceReader = std::function<std::string(std::size_t offset, std::size_t length)>;

    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // beyond the content type
    // A large body (a file) is sent piece by piece as the client takes it, so that a
    // slow reader holds one piece in memory, never all of it: then `body` is empty.
    std::size_t streamedSize = 0;
    PieceReader readPiece;
    // An event stream: after the header, the connection sends what the stream is given
    // until either end closes it.
    std::shared_ptr<EventStream> events;

    // Text that is not UTF-8 (a path, a name, a message quoting either) is written with
    // replacement characters: dumping it must never fail.
    static ApiResponse json(unsigned status, const nlohmann::json& body)
    {
        return bytes(status, "application/json",
                     body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    static ApiResponse bytes(unsigned status, std::string contentType, std::string body)
    {
        ApiResponse response;
        response.status = status;
        response.contentType = std::move(contentType);
        response.body = std::move(body);
        return response;
    }
    // The one error shape of the API.
    static ApiResponse error(const ApiError& error)
    {
        ApiResponse response =
            json(error.status(), {{"error", error.message()}, {"code", error.code()}});
        if (error.retryAfterSeconds() > 0) {
            response.headers.emplace_back("Retry-After", std::to_string(error.retryAfterSeconds()));
        }
        return response;
    }
    static ApiResponse eventStream(std::shared_ptr<EventStream> events)
    {
        ApiResponse response = bytes(200, "text/event-stream", {});
        response.headers = {{"Cache-Control", "no-store"}, {"X-Accel-Buffering", "no"}};
        response.events = std::move(events);
        return response;
    }
    static ApiResponse stream(std::string contentType, std::size_t size, PieceReader readPiece)
    {
        ApiResponse response = bytes(200, std::move(contentType), {});
        response.streamedSize = size;
        response.readPiece = std::move(readPiece);
        return response;
    }
};

} // namespace quillora::server
