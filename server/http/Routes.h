#pragma once

namespace quillora::server {

class ChangeFeed;
class Engine;
class Router;

// The one place that lists every call of the API.
class Routes
{
public:
    static void registerAll(Router& router, Engine& engine, ChangeFeed& feed);
};

} // namespace quillora::server
