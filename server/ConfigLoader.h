#pragma once

#include "server/ServerConfig.h"

#include <functional>
#include <string>
#include <vector>

namespace quillora::server {

// Reads quillora-server's settings. Later sources win: config files (each --config in
// order, or QUILLORA_CONFIG), then the environment (QUILLORA_LISTEN, QUILLORA_DB,
// QUILLORA_APP_ID, QUILLORA_CLIENT_KEY), then the command line. Throws
// std::invalid_argument with a readable message on a bad setting.
class ConfigLoader
{
public:
    using Environment = std::function<std::string(const std::string& name)>;

    static ServerConfig load(const std::vector<std::string>& arguments,
                             const Environment& environment);
    static std::string usage();

    static constexpr std::uint16_t defaultPort = 8700;

private:
    static void apply(ServerConfig& config, const std::string& name, const std::string& value);
    static void applyFile(ServerConfig& config, const std::string& path);
};

} // namespace quillora::server
