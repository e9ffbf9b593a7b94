#pragma once

#include <exception>
#include <string>

namespace quillora::wire {

// Thrown when JSON does not hold a valid value; the message says what is wrong. The
// message is kept whole: it may quote text that holds a NUL.
class ValueError : public std::exception
{
public:
    explicit ValueError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace quillora::wire
