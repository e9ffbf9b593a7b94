#pragma once

#include "server/http/ApiRequest.h"
#include "server/http/Router.h"

namespace quillora::server {

namespace storage {
class Storage;
}

// GET /health/ready: whether this server can serve calls now, for a load balancer or a
// service manager. Unlike /health, which says only that the process answers, it asks the
// database for a read and for its write lock, each within the database deadline.
class HealthHandlers
{
public:
    explicit HealthHandlers(storage::Storage& storage);

    void ready(const ApiRequest& request, Router::Answer answer);

private:
    storage::Storage& storage_;
};

} // namespace quillora::server
