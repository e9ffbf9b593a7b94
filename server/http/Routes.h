#pragma once

namespace quillora::server {

class Engine;
class Router;

// The one place that lists every call of the API.
class Routes
{
public:
    static void registerAll(Router& router, Engine& engine);
};

} // namespace quillora::server
