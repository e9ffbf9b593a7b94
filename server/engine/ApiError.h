#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

namespace quillora::server {

// A refused request: a stable code, the HTTP status that fits it and a readable message.
// Thrown anywhere below a handler and turned into {"error", "code"} at the edge. The
// message is kept as a string, whole: a NUL inside it must not cut what the client reads.
class ApiError : public std::exception
{
public:
    ApiError(unsigned status, std::string code, std::string message)
        : status_(status), code_(std::move(code)), message_(std::move(message))
    {}

    unsigned status() const { return status_; }
    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    // Whole seconds the client should wait before it tries again; 0 when not said.
    std::int64_t retryAfterSeconds() const { return retryAfterSeconds_; }

    static ApiError badRequest(const std::string& m) { return {400, "bad_request", m}; }
    static ApiError invalidName(const std::string& m) { return {400, "invalid_name", m}; }
    static ApiError invalidValue(const std::string& m) { return {400, "invalid_value", m}; }
    static ApiError unauthorized(const std::string& m) { return {401, "unauthorized", m}; }
    static ApiError invalidSession(const std::string& m) { return {401, "invalid_session", m}; }
    static ApiError invalidCredentials(const std::string& m)
    {
        return {401, "invalid_credentials", m};
    }
    static ApiError forbidden(const std::string& m) { return {403, "forbidden", m}; }
    static ApiError notFound(const std::string& m) { return {404, "not_found", m}; }
    static ApiError methodNotAllowed(const std::string& m)
    {
        return {405, "method_not_allowed", m};
    }
    static ApiError usernameTaken(const std::string& m) { return {409, "username_taken", m}; }
    static ApiError conflict(const std::string& m) { return {409, "conflict", m}; }
    // Another request with the idempotency key of one still being written.
    static ApiError inProgress(const std::string& m) { return {409, "in_progress", m}; }
    static ApiError tooLarge(const std::string& m) { return {413, "too_large", m}; }
    // An idempotency key already answered for another request.
    static ApiError idempotencyKeyReused(const std::string& m)
    {
        return {422, "idempotency_key_reused", m};
    }
    // Refused for now, changing nothing; the wait is rounded up to whole seconds.
    static ApiError tooManyRequests(const std::string& m, std::int64_t waitMs)
    {
        ApiError error{429, "too_many_requests", m};
        error.retryAfterSeconds_ = std::max<std::int64_t>(1, (waitMs + 999) / 1000);
        return error;
    }
    static ApiError internal(const std::string& m) { return {500, "internal", m}; }
    static ApiError unavailable(const std::string& m) { return {503, "unavailable", m}; }

private:
    unsigned status_;
    std::string code_;
    std::string message_;
    std::int64_t retryAfterSeconds_ = 0;
};

} // namespace quillora::server
