#pragma once

#include <string>

namespace quillora::server {

// Who a request comes from, once its session token has been checked.
struct Caller
{
    std::string userId;
};

} // namespace quillora::server
