#pragma once

#include <stdexcept>
#include <string>

namespace quillora::wire {

// Thrown when JSON does not hold a valid value; the message says what is wrong.
class ValueError : public std::runtime_error
{
public:
    explicit ValueError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace quillora::wire
